#include "session/console_input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "core/turn_state.h"
#include "support/tool_bench.h"
#include "terminal/palette.h"

namespace tolvo {
namespace {
using namespace std::chrono_literals;

// A line reader fed through a real pipe, as standard input would be.
class PipeInput {
 public:
  PipeInput() {
    EXPECT_EQ(pipe(fds_), 0);
    // The lambda copies the descriptor, so the pipe has to exist before the reader is built.
    reader_.emplace(
        [fd = fds_[0]](char* buffer, std::size_t size) { return static_cast<long>(::read(fd, buffer, size)); });
  }
  ~PipeInput() {
    // Closing the write end first makes a read blocked on the pipe return 0. The read end is
    // closed last, so its number stays valid for as long as the reader exists.
    closeInput();
    reader_.reset();
    ::close(fds_[0]);
  }
  // Adds no newline: the text must carry its own when a whole line is meant.
  void type(std::string_view text) {
    EXPECT_EQ(::write(fds_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void closeInput() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    // The -1 lets a test close the input early and the destructor call this again without closing
    // a descriptor number that may have been reused.
    fds_[1] = -1;
  }
  lineReader& reader() { return *reader_; }

 private:
  int fds_[2] = {-1, -1};
  std::optional<lineReader> reader_;
};

class ConsoleInput : public ::testing::Test {
 protected:
  lineResult read() { return input.reader().readLine(bench.stop); }
  bool confirmed(std::string_view question) { return confirm(question, input.reader(), bench.stop); }

  test::ToolBench bench;
  // Declared after the bench, so the reader is destroyed before the stop signal its reads are
  // given.
  PipeInput input;
};

TEST(ConfirmAnswers, OnlyYAndYesMeanYes) {
  for (const char* yes : {"y", "Y", " yes ", "YES", "yes\r\n", "\tY\n"}) EXPECT_TRUE(isYes(yes)) << yes;
  for (const char* no : {"ye", "yep", "n", "", "\n", "no", "y es", "yess"}) EXPECT_FALSE(isYes(no)) << no;
}

TEST_F(ConsoleInput, LinesArriveInOrderThenEndOfInput) {
  input.type("first\nsecond\r\nlast without feed");
  input.closeInput();
  EXPECT_EQ(read().line, "first\n");
  const lineResult second = read();
  EXPECT_EQ(second.line, "second\r\n");
  EXPECT_FALSE(second.err);
  const lineResult last = read();
  EXPECT_EQ(last.line, "last without feed");
  EXPECT_TRUE(isEndOfInput(last.err));
  for (int i = 0; i < 3; ++i) {
    const lineResult again = read();
    EXPECT_TRUE(isEndOfInput(again.err)) << "every later read ends at once";
    EXPECT_EQ(again.line, "");
  }
}

TEST_F(ConsoleInput, ALineTypedBeforeTheQuestionAnswersIt) {
  setColourEnabled(false);
  input.type("yes\n");
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(confirmed("Write file?"));
  // The first question must have used up its "yes"; a leftover would turn this answer into a yes.
  input.type("n\n");
  EXPECT_FALSE(confirmed("Write file?"));
}

TEST_F(ConsoleInput, EndOfInputAnswersNo) {
  input.closeInput();
  EXPECT_FALSE(confirmed("Run?"));
}

TEST_F(ConsoleInput, AStopAnswersNoPromptlyAndKeepsTheLateLineForTheNextRead) {
  setColourEnabled(false);
  std::thread stopper([this] {
    std::this_thread::sleep_for(100ms);
    bench.turn.setInterrupted();
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(confirmed("Run?"));
  const auto waited = std::chrono::steady_clock::now() - started;
  stopper.join();
  EXPECT_LT(waited, 10s) << "gives up within a tick of the stop, generously bounded";

  const lineResult stopped = read();
  EXPECT_EQ(stopped.err->message, stopError().message) << "still stopped while the flag is set";

  bench.turn.clearStopFlags();
  input.type("later line\n");
  const lineResult next = read();
  EXPECT_EQ(next.line, "later line\n");
  EXPECT_FALSE(next.err);
}

TEST_F(ConsoleInput, TheOverlaysStopEndsAWaitingRead) {
  std::thread stopper([this] {
    std::this_thread::sleep_for(100ms);
    bench.hud.stopPending = true;
  });
  const lineResult stopped = read();
  stopper.join();
  EXPECT_EQ(stopped.err->message, stopError().message);
  EXPECT_TRUE(bench.turn.hudWasInterrupted());
}

}  // namespace
}  // namespace tolvo
