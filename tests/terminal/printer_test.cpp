#include "terminal/printer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "support/styled_text.h"
#include "terminal/palette.h"

namespace tolvo {
namespace {

using namespace std::chrono_literals;
using test::ColourScope;
using test::styled;

// Records what the printer and its spinner task write, and lets a test wait
// for output to appear (the spinner writes from its own thread).
class recordingSink final : public outputSink {
 public:
  void write(std::string_view text) override {
    {
      std::lock_guard lock(mutex_);
      text_.append(text);
    }
    changed_.notify_all();
  }

  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

  // Waits until `text` occurs at least `times` times; false after a generous
  // bound, which only a broken spinner reaches.
  bool waitFor(std::string_view text, std::size_t times = 1) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return count(text) >= times; });
  }

  std::size_t count(std::string_view text) const {
    std::size_t found = 0;
    for (std::size_t pos = text_.find(text); pos != std::string::npos; pos = text_.find(text, pos + 1)) ++found;
    return found;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
};

const std::string marker = styled("{lime}⏺{/} ");
const std::string erase(palette::eraseLine);
constexpr auto never = std::chrono::hours(24);  // an interval no test outlives
constexpr auto fast = std::chrono::milliseconds(1);

std::string frame(std::string_view glyph) {
  return erase + styled("{dim}") + std::string(glyph) + " thinking" + styled("{/}");
}

TEST(Printer, TextArrivingBeforeTheFirstFrameStillErasesTheLine) {
  ColourScope colour(true);
  recordingSink sink;
  printer reply(sink, 80, never);
  reply.beginReply();
  reply.token("Hello ");
  reply.token("**world**");
  reply.endReply();
  EXPECT_EQ(sink.text(), erase + marker + "Hello " + styled("{b}world{/}") + "\n");
}

TEST(Printer, SpinnerFramesStopBeforeTheMarker) {
  ColourScope colour(true);
  recordingSink sink;
  printer reply(sink, 80, fast);
  reply.beginReply();
  ASSERT_TRUE(sink.waitFor(" thinking", 3));
  reply.token("Hi ");
  const std::string shown = sink.text();
  reply.endReply();

  // Frames in order, each erasing the line, then one final erase and the marker.
  EXPECT_EQ(shown.rfind(frame("⠋") + frame("⠙") + frame("⠹"), 0), 0u) << shown;
  const std::size_t markerAt = shown.find(marker);
  ASSERT_NE(markerAt, std::string::npos);
  EXPECT_EQ(shown.substr(markerAt - erase.size(), erase.size()), erase);
  EXPECT_EQ(shown.substr(markerAt), marker + "Hi ");
  EXPECT_EQ(sink.text(), shown + "\n");
}

TEST(Printer, ReplyWithoutTextEndsTheSpinnerLine) {
  ColourScope colour(true);
  recordingSink sink;
  printer reply(sink, 80, fast);
  reply.beginReply();
  ASSERT_TRUE(sink.waitFor(" thinking"));
  reply.endReply();
  const std::string shown = sink.text();
  EXPECT_EQ(shown.substr(shown.size() - erase.size() - 1), erase + "\n");
  EXPECT_EQ(sink.count(marker), 0u);
}

TEST(Printer, HeldBackLastWordEndsItsLineOnce) {
  ColourScope colour(false);
  recordingSink sink;
  printer reply(sink, 80, never);
  reply.token("Done.");
  EXPECT_EQ(sink.text(), "⏺ ");
  reply.endReply();
  EXPECT_EQ(sink.text(), "⏺ Done.\n");
}

TEST(Printer, ReplyOfOnlyNewlinesShowsTheMarkerOnItsOwnLine) {
  ColourScope colour(true);
  recordingSink sink;
  printer reply(sink, 80, never);
  reply.token("\n\n");
  reply.endReply();
  EXPECT_EQ(sink.text(), erase + marker + "\n");
}

TEST(Printer, EndReplyIsIdempotentAndNeedsABegunReply) {
  ColourScope colour(true);
  recordingSink sink;
  printer reply(sink, 80, never);
  reply.endReply();
  EXPECT_EQ(sink.text(), "");
  reply.token("done\n");
  reply.endReply();
  const std::string once = sink.text();
  reply.endReply();
  EXPECT_EQ(sink.text(), once);
  EXPECT_EQ(once, erase + marker + "done\n");
}

TEST(Printer, EveryReplyOfATurnGetsSpinnerAndMarkerAgain) {
  ColourScope colour(true);
  recordingSink sink;
  printer reply(sink, 80, fast);
  for (int n = 1; n <= 3; ++n) {
    reply.beginReply();
    ASSERT_TRUE(sink.waitFor(frame("⠋"), n));
    reply.token("\n\nreply " + std::to_string(n) + "\n```\nunclosed");
    reply.endReply();
  }
  EXPECT_EQ(sink.count(marker), 3u);
  // Each reply drops its leading newlines and closes its own code block.
  EXPECT_EQ(sink.count("reply 3\n"), 1u);
  EXPECT_EQ(sink.count(styled("{dim}  ╰─{/}\n")), 3u);
  EXPECT_EQ(sink.count(erase + marker), 3u);
}

// Many quick replies against a fast spinner: every marker and every piece of
// reply text comes after the spinner's final erase, never between frames.
TEST(Printer, NoFrameEverInterleavesWithReplyText) {
  ColourScope colour(true);
  recordingSink sink;
  printer reply(sink, 80, fast);
  for (int n = 0; n < 100; ++n) {
    reply.beginReply();
    if (n % 4 == 0) std::this_thread::sleep_for(2ms);  // let some replies draw frames
    reply.token("a ");
    reply.token("b");
    reply.endReply();
  }
  const std::string shown = sink.text();
  std::size_t replies = 0;
  for (std::size_t pos = 0; pos < shown.size(); ++replies) {
    const std::size_t end = shown.find("\n", pos);
    ASSERT_NE(end, std::string::npos);
    const std::string line = shown.substr(pos, end - pos);
    // Any frames, then the final erase immediately before the marker and text.
    EXPECT_TRUE(line.ends_with(erase + marker + "a b")) << line;
    EXPECT_EQ(line.find(marker), line.size() - (marker + "a b").size()) << line;
    pos = end + 1;
  }
  EXPECT_EQ(replies, 100u);
}

TEST(Printer, WithoutColourThereIsNoSpinnerAndNoErasing) {
  ColourScope colour(false);
  recordingSink sink;
  printer reply(sink, 80, fast);
  reply.beginReply();
  std::this_thread::sleep_for(30ms);  // a spinner would have drawn by now
  EXPECT_EQ(sink.text(), "");
  reply.token("plain");
  reply.endReply();
  reply.beginReply();
  reply.endReply();
  EXPECT_EQ(sink.text(), "⏺ plain\n\n");
}

TEST(Printer, TextWrapsTwoColumnsBeforeTheTerminalEdge) {
  ColourScope colour(false);
  recordingSink sink;
  printer reply(sink, 40, never);
  reply.token("aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeeee");
  reply.endReply();
  // 38 columns of text: four words of ten fit beside the marker, not five.
  EXPECT_EQ(sink.text(), "⏺ aaaaaaaaa bbbbbbbbb ccccccccc \nddddddddd eeeee\n");
}

}  // namespace
}  // namespace tolvo

namespace tolvo {
namespace {

// From the moment the request is sent until the service answers, one dim
// line says what is awaited; the spinner then takes the line as before.
TEST(Printer, AWaitingLineStandsUntilTheServiceAnswers) {
  const std::string waiting = test::styled("{dim}") + std::string(waitingLine) + test::styled("{/}");
  {
    test::ColourScope colour(true);
    stringSink out;
    printer print(out, 80, std::chrono::hours(24));
    print.requestSent();
    EXPECT_EQ(out.text(), waiting);
    print.requestSent();
    EXPECT_EQ(out.text(), waiting) << "shown once";
    print.beginReply();
    EXPECT_EQ(out.text(), waiting + std::string(palette::eraseLine)) << "erased before the spinner draws";
    print.token("hi");
    print.endReply();
  }
  {
    // A request that fails before any answer leaves a clean line for the error.
    test::ColourScope colour(true);
    stringSink out;
    printer print(out, 80, std::chrono::hours(24));
    print.requestSent();
    print.endReply();
    EXPECT_EQ(out.text(), waiting + std::string(palette::eraseLine));
  }
  {
    test::ColourScope colour(false);
    stringSink out;
    printer print(out, 80, std::chrono::hours(24));
    print.requestSent();
    print.endReply();
    EXPECT_EQ(out.text(), "") << "without colour nothing is drawn or erased";
  }
}

}  // namespace
}  // namespace tolvo
