/*
 * Drives the line reader and the yes/no question built on it through real pipes, so blocking
 * reads, end of input and stops behave as they do in the operating system. PipeInput feeds tests
 * where a waiting line counts as the answer; ConsoleLikeInput adds a way to throw unread bytes
 * away, which the typed-ahead tests need. The reader takes plain callables, so failures can also
 * be scripted without a pipe. Stops come from the bench's turn or HUD, often from a second thread,
 * and stay in force until clearStop(); a read made before that ends as stopped again.
 */
#include "console/console_input.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <thread>

#include "core/turn_state.h"
#include "support/tool_bench.h"
#include "support/wait_until.h"
#include "terminal/palette.h"

namespace tolvo {
namespace {
using namespace std::chrono_literals;

// A line reader fed through a real pipe, as standard input would be.
class PipeInput {
 public:
  // The pipe must exist before the reader is built: the lambda copies the descriptor's number, and
  // copying it earlier would capture -1.
  PipeInput() {
    EXPECT_EQ(pipe(fds_), 0);
    reader_.emplace(
        [fd = fds_[0]](char* buffer, std::size_t size) { return static_cast<long>(::read(fd, buffer, size)); });
  }
  // The order matters. Closing the write end gives a read blocked on the empty pipe its end of
  // input, the reader then goes while its descriptor is still open, and the read end is closed
  // last.
  ~PipeInput() {
    closeInput();
    reader_.reset();
    ::close(fds_[0]);
  }
  // Must come before closeInput(), after which the descriptor is -1 and the write fails. Texts
  // have to fit the pipe's buffer, or the write would block the test.
  void type(std::string_view text) {
    EXPECT_EQ(::write(fds_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // The -1 marks the end as closed, so a test may close it and the destructor may call this again
  // without closing a descriptor number that has since been given to something else.
  void closeInput() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }
  lineReader& reader() { return *reader_; }

 private:
  int fds_[2] = {-1, -1};
  std::optional<lineReader> reader_;
};

// Standard output as a test sees it while a question runs on another task.
class lockedSink final : public outputSink {
 public:
  // The question writes here from its own task while the test polls text(), so both sides take the
  // lock.
  void write(std::string_view text) override {
    std::lock_guard lock(mutex_);
    text_.append(text);
  }
  // Returns a copy made under the lock; a reference or view could change or dangle while the other
  // task appends.
  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

// A console stand-in: a pipe whose unread bytes can be thrown away, as a
// terminal's input queue can.
class ConsoleLikeInput {
 public:
  ConsoleLikeInput() {
    EXPECT_EQ(pipe(fds_), 0);
    reader_.emplace(
        [fd = fds_[0]](char* buffer, std::size_t size) { return static_cast<long>(::read(fd, buffer, size)); },
        [fd = fds_[0]] {
          // The zero timeout makes poll() only ask whether bytes wait. Read is called after a yes
          // alone, since reading an empty pipe that is still open would block.
          pollfd waiting{fd, POLLIN, 0};
          bool any = false;
          char buffer[256];
          while (::poll(&waiting, 1, 0) == 1 && ::read(fd, buffer, sizeof buffer) > 0) any = true;
          // True only if bytes were thrown away, which separates dropped input from a queue that
          // was empty all along.
          return any;
        });
  }
  ~ConsoleLikeInput() {
    ::close(fds_[1]);
    reader_.reset();
    ::close(fds_[0]);
  }
  void type(std::string_view text) {
    EXPECT_EQ(::write(fds_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  lineReader& reader() { return *reader_; }

 private:
  int fds_[2] = {-1, -1};
  std::optional<lineReader> reader_;
};

// The kind of a read's error; none when the read succeeded.
std::optional<errorKind> kindOf(const lineResult& read) {
  return read.err ? std::optional(read.err->kind) : std::nullopt;
}

class ConsoleInput : public ::testing::Test {
 protected:
  lineResult read() { return input.reader().readLine(bench.stop); }
  // Passes typedAhead::answers, so a line already waiting in the pipe counts as the answer; the
  // TypedAhead fixture below asks with dropped instead.
  bool confirmed(std::string_view question) {
    const approvalQuestion asked{
        .lead = std::string(question), .subject = "", .tail = "", .reference = "", .preview = {}, .declines = ""};
    return confirm(asked, input.reader(), bench.stop, typedAhead::answers, shown);
  }

  stringSink shown;

  // Members are destroyed in reverse order, so the input and its reader go before the bench whose
  // stop signal the reads were given.
  test::ToolBench bench;
  PipeInput input;
};

TEST(ConfirmAnswers, OnlyYAndYesMeanYes) {
  // Letter case and surrounding white space do not matter, and white space includes the no-break
  // space U+00A0 and the ideographic space U+3000.
  for (const char* yes : {"y", "Y", " yes ", "YES", "yes\r\n", "\tY\n", "\u00a0yes\u3000"})
    EXPECT_TRUE(isYes(yes)) << yes;
  // The whole trimmed text must match: prefixes, longer words and inner spaces mean no. The
  // zero-width space U+200B is not trimmed, so a y behind it is no as well.
  for (const char* no : {"ye", "yep", "n", "", "\n", "no", "y es", "yess", "\u200by"}) EXPECT_FALSE(isYes(no)) << no;
}

TEST_F(ConsoleInput, LinesArriveInOrderThenEndOfInput) {
  input.type("first\nsecond\r\nlast without feed");
  input.closeInput();
  EXPECT_EQ(read().line, "first\n");
  const lineResult second = read();
  EXPECT_EQ(second.line, "second\r\n");
  EXPECT_FALSE(second.err);
  // The unfinished last line arrives together with the endOfInput error, so a caller that looks at
  // the error first would lose its text.
  const lineResult last = read();
  EXPECT_EQ(last.line, "last without feed");
  EXPECT_EQ(kindOf(last), errorKind::endOfInput);
  for (int i = 0; i < 3; ++i) {
    const lineResult again = read();
    EXPECT_EQ(kindOf(again), errorKind::endOfInput) << "every later read ends at once";
    EXPECT_EQ(again.line, "");
  }
}

TEST_F(ConsoleInput, ALineTypedBeforeTheQuestionAnswersIt) {
  setColourEnabled(false);
  input.type("yes\n");
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(confirmed("Write file?"));
  input.type("n\n");
  EXPECT_FALSE(confirmed("Write file?"));
}

constexpr std::string_view ignoredLine = "  earlier input ignored — answer the question below\n";

// On a console, what was typed before the question was shown is not its
// answer: a "yes" typed while the reply streamed is dropped, the user is
// told, and the question waits for a line typed after it.
class TypedAhead : public ::testing::Test {
 protected:
  // Asks on a task of its own; the future holds the answer.
  std::future<bool> ask() {
    // The async policy is needed: a deferred task would start only at get(), and questionShown()
    // would wait for text nobody writes.
    return std::async(std::launch::async, [this] {
      return confirm({.lead = "Run ",
                      .subject = "ls",
                      .tail = "?",
                      .reference = "the command above",
                      .preview = {},
                      .declines = "command"},
                     console.reader(), bench.stop, typedAhead::dropped, shown);
    });
  }
  // Waits for the complete prompt, so what a test types afterwards is certain to come after the
  // question. Comparing only the end lets the notice about ignored input stand before it.
  bool questionShown() {
    return test::waitUntil([&] { return shown.text().ends_with("Run ls? [y/N] "); });
  }

  test::ToolBench bench;
  ConsoleLikeInput console;
  lockedSink shown;
};

TEST_F(TypedAhead, ALineStillWithTheConsoleIsDropped) {
  setColourEnabled(false);
  console.type("yes\n");
  auto answer = ask();
  ASSERT_TRUE(questionShown());
  EXPECT_EQ(shown.text(), std::string(ignoredLine) + "Run ls? [y/N] ");
  // Answers the opposite of the earlier line, so the result shows which of the two was taken.
  console.type("n\n");
  EXPECT_FALSE(answer.get()) << "the earlier yes must not answer";
}

TEST_F(TypedAhead, ALineTheReaderAlreadyHoldsIsDroppedToo) {
  setColourEnabled(false);
  console.type("first\nyes\n");  // arrive together: the second line waits with the reader
  // Taking the first line can pull both out of the pipe, where the drain no longer reaches the
  // second; what the reader holds has to be dropped too.
  EXPECT_EQ(console.reader().readLine(bench.stop).line, "first\n");
  auto answer = ask();
  ASSERT_TRUE(questionShown());
  EXPECT_TRUE(shown.text().starts_with(ignoredLine)) << shown.text();
  console.type("y\n");
  EXPECT_TRUE(answer.get()) << "a line typed after the question answers it";
}

TEST_F(TypedAhead, NothingTypedAheadMeansNoNotice) {
  setColourEnabled(false);
  auto answer = ask();
  ASSERT_TRUE(questionShown());
  console.type("yes\n");
  EXPECT_TRUE(answer.get());
  EXPECT_EQ(shown.text(), "Run ls? [y/N] ");
}

TEST_F(ConsoleInput, EndOfInputAnswersNo) {
  input.closeInput();
  EXPECT_FALSE(confirmed("Run?"));
}

TEST_F(ConsoleInput, TheAnswerIsReadWhole) {
  const approvalQuestion asked{
      .lead = "Run?", .subject = "", .tail = "", .reference = "", .preview = {}, .declines = ""};
  input.type("a\nuse the other folder\n");
  // The two waiting lines answer two questions in turn: "a" means always, while the other text is
  // a no that carries the line, without its feed, as the reason.
  EXPECT_EQ(askApproval(asked, input.reader(), bench.stop, typedAhead::answers, shown).given,
            approvalAnswer::choice::always);
  const approvalAnswer reason = askApproval(asked, input.reader(), bench.stop, typedAhead::answers, shown);
  EXPECT_EQ(reason.given, approvalAnswer::choice::no);
  EXPECT_EQ(reason.reason, "use the other folder");
  EXPECT_FALSE(reason.unanswered);

  // The end of input leaves it unanswered; a stop declines.
  input.closeInput();
  EXPECT_TRUE(askApproval(asked, input.reader(), bench.stop, typedAhead::answers, shown).unanswered);
}

TEST_F(ConsoleInput, AStopIsADeclineNotAnUnansweredQuestion) {
  const approvalQuestion asked{
      .lead = "Run?", .subject = "", .tail = "", .reference = "", .preview = {}, .declines = ""};
  // The stop is raised before the question, and the pipe is open and empty, so nothing but the
  // stop can end the wait.
  bench.turn.stop(stopCause::interrupt);
  const approvalAnswer stopped = askApproval(asked, input.reader(), bench.stop, typedAhead::answers, shown);
  EXPECT_EQ(stopped.given, approvalAnswer::choice::no);
  EXPECT_FALSE(stopped.unanswered);
  bench.turn.clearStop();
}

TEST_F(ConsoleInput, AStopAnswersNoPromptlyAndKeepsTheLateLineForTheNextRead) {
  setColourEnabled(false);
  std::thread stopper([this] {
    std::this_thread::sleep_for(100ms);
    bench.turn.stop(stopCause::interrupt);
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(confirmed("Run?"));
  const auto waited = std::chrono::steady_clock::now() - started;
  // Joined before anything else is checked, because a std::thread destroyed while still joinable
  // ends the whole program.
  stopper.join();
  EXPECT_LT(waited, 10s) << "gives up once the stop comes, generously bounded";

  const lineResult stopped = read();
  ASSERT_TRUE(stopped.err);
  EXPECT_EQ(stopped.err->message, "stopped") << "still stopped while the signal is, worded for Ctrl+C";

  bench.turn.clearStop();
  input.type("later line\n");
  const lineResult next = read();
  EXPECT_EQ(next.line, "later line\n");
  EXPECT_FALSE(next.err);
}

TEST_F(ConsoleInput, TheOverlaysStopEndsAWaitingRead) {
  const hudBannerWatch banner(bench.turn.stopSignal(), bench.hud);
  std::thread stopper([this] {
    std::this_thread::sleep_for(100ms);
    // Only the HUD's flag is set and nobody calls turn.stop(), so the pending stop seen at the end
    // must have come through the banner watch.
    bench.hud.stopPending = true;
  });
  const lineResult stopped = read();
  stopper.join();
  ASSERT_TRUE(stopped.err);
  EXPECT_EQ(stopped.err->message, "stopped from the Tolvo HUD");
  EXPECT_EQ(bench.turn.pendingStop(), stopCause::hud);
}

TEST_F(ConsoleInput, BytesAreTakenAsTheyComeAndLeaveTheRestForTheNextLine) {
  input.type("ab\ncd\nrest");
  // Of "ab\ncd\nrest", one byte gives "a", two more give "b\n", the line read gives "cd\n", and
  // "rest" remains. The count is an upper limit, as the request for 100 shows.
  EXPECT_EQ(input.reader().readBytes(bench.stop, 1).line, "a");
  EXPECT_EQ(input.reader().readBytes(bench.stop, 2).line, "b\n");
  EXPECT_EQ(read().line, "cd\n") << "a line read after bytes starts where they ended";
  input.closeInput();
  const lineResult last = input.reader().readBytes(bench.stop, 100);
  EXPECT_EQ(last.line, "rest");
  EXPECT_FALSE(last.err) << "bytes held when the input ended come before the end";
  EXPECT_EQ(kindOf(input.reader().readBytes(bench.stop, 1)), errorKind::endOfInput);
}

TEST_F(ConsoleInput, AStopEndsAWaitForBytesAndTheLaterBytesStay) {
  std::thread stopper([this] {
    std::this_thread::sleep_for(100ms);
    bench.turn.stop(stopCause::interrupt);
  });
  const lineResult stopped = input.reader().readBytes(bench.stop, 1);
  stopper.join();
  ASSERT_TRUE(stopped.err);
  EXPECT_EQ(stopped.err->message, "stopped");

  bench.turn.clearStop();
  // No line feed follows: a read of bytes must return what has come without waiting for a whole
  // line.
  input.type("k");
  EXPECT_EQ(input.reader().readBytes(bench.stop, 1).line, "k");
}

// Callers tell the ways a read ends apart by the error's kind alone: the
// session ends at the end of input, a question takes a stop as no.
TEST(LineReaderEnds, EachWayOfEndingHasItsOwnKind) {
  test::ToolBench bench;
  // The callables follow read(): 0 is the end of input and a negative value a failure.
  lineReader ended([](char*, std::size_t) { return 0L; });
  EXPECT_EQ(kindOf(ended.readLine(bench.stop)), errorKind::endOfInput);

  lineReader broken([](char*, std::size_t) { return -1L; });
  const lineResult failed = broken.readLine(bench.stop);
  EXPECT_EQ(kindOf(failed), errorKind::io);
  EXPECT_EQ(failed.err->message, "read error on standard input");

  PipeInput waiting;
  bench.turn.stop(stopCause::interrupt);
  EXPECT_EQ(kindOf(waiting.reader().readLine(bench.stop)), errorKind::stopped);
  EXPECT_EQ(kindOf(waiting.reader().readBytes(bench.stop, 1)), errorKind::stopped);
}

}  // namespace
}  // namespace tolvo
