#include "session/console_input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "session/turn_state.h"
#include "terminal/palette.h"

namespace tolvo {
namespace {
using namespace std::chrono_literals;

// A line reader fed through a real pipe, as standard input would be.
class PipeInput {
 public:
  PipeInput() {
    EXPECT_EQ(pipe(fds_), 0);
    reader_.emplace(
        [fd = fds_[0]](char* buffer, std::size_t size) { return static_cast<long>(::read(fd, buffer, size)); });
  }
  ~PipeInput() {
    closeInput();
    reader_.reset();
    ::close(fds_[0]);
  }
  void type(std::string_view text) {
    EXPECT_EQ(::write(fds_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void closeInput() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }
  lineReader& reader() { return *reader_; }

 private:
  int fds_[2] = {-1, -1};
  std::optional<lineReader> reader_;
};

class ConsoleInput : public ::testing::Test {
 protected:
  void SetUp() override { clearStopFlags(); }
  void TearDown() override { clearStopFlags(); }
  PipeInput input;
};

TEST(ConfirmAnswers, OnlyYAndYesMeanYes) {
  for (const char* yes : {"y", "Y", " yes ", "YES", "yes\r\n", "\tY\n", "\u00a0yes\u3000"})
    EXPECT_TRUE(isYes(yes)) << yes;
  for (const char* no : {"ye", "yep", "n", "", "\n", "no", "y es", "yess", "\u200by"}) EXPECT_FALSE(isYes(no)) << no;
}

TEST_F(ConsoleInput, LinesArriveInOrderThenEndOfInput) {
  input.type("first\nsecond\r\nlast without feed");
  input.closeInput();
  EXPECT_EQ(input.reader().readLine().line, "first\n");
  const lineResult second = input.reader().readLine();
  EXPECT_EQ(second.line, "second\r\n");
  EXPECT_FALSE(second.err);
  const lineResult last = input.reader().readLine();
  EXPECT_EQ(last.line, "last without feed");
  EXPECT_TRUE(isEndOfInput(last.err));
  for (int i = 0; i < 3; ++i) {
    const lineResult again = input.reader().readLine();
    EXPECT_TRUE(isEndOfInput(again.err)) << "every later read ends at once";
    EXPECT_EQ(again.line, "");
  }
}

TEST_F(ConsoleInput, ALineTypedBeforeTheQuestionAnswersIt) {
  setColourEnabled(false);
  input.type("yes\n");
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(confirm("Write file?", input.reader()));
  input.type("n\n");
  EXPECT_FALSE(confirm("Write file?", input.reader()));
}

TEST_F(ConsoleInput, EndOfInputAnswersNo) {
  input.closeInput();
  EXPECT_FALSE(confirm("Run?", input.reader()));
}

TEST_F(ConsoleInput, AStopAnswersNoPromptlyAndKeepsTheLateLineForTheNextRead) {
  setColourEnabled(false);
  std::thread stopper([] {
    std::this_thread::sleep_for(100ms);
    turnState().interrupted.exchange(1);
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(confirm("Run?", input.reader()));
  const auto waited = std::chrono::steady_clock::now() - started;
  stopper.join();
  EXPECT_LT(waited, 2s) << "gives up within a tick of the stop, generously bounded";

  const lineResult stopped = input.reader().readLine();
  EXPECT_EQ(stopped.err->message, stopError().message) << "still stopped while the flag is set";

  clearStopFlags();
  input.type("later line\n");
  const lineResult next = input.reader().readLine();
  EXPECT_EQ(next.line, "later line\n");
  EXPECT_FALSE(next.err);
}

}  // namespace
}  // namespace tolvo
