// The reading of a chat answer's body on its own: the ceilings on what one
// reply may hold, and that how the bytes arrive changes nothing.
#include "api/chat_stream_reader.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>

#include "support/mock_service.h"
#include "support/wait_until.h"
#include "util/utf8.h"

namespace tolvo {
namespace {
namespace chunk = test::chunk;

// Joins the tokens into one string, so a test can hold what the sink was given against what the
// reader stored.
struct recordingSink : replySink {
  std::string tokens;
  bool begun = false;
  void beginReply() override { begun = true; }
  void token(std::string_view text) override { tokens += text; }
  void endReply() override {}
};

// The blank line after a payload is what ends an event in the event stream format.
std::string events(const std::vector<std::string>& payloads) {
  std::string body;
  for (const std::string& payload : payloads) body += "data: " + payload + "\n\n";
  return body;
}

// Text and calls are filled by the reader itself, tokens are copied from the sink; keeping both
// lets a test see them drift apart.
struct readResult {
  std::string text, tokens;
  std::vector<ToolCall> calls;
  std::optional<std::string> limit;
  bool stopped = false;  // body() said to stop
};

// Feeds `body` in pieces of `piece` bytes (0: all at once).
readResult read(const std::string& body, const replyLimits& limits, std::size_t piece = 0) {
  // Declared before the reader, which writes into its text and calls while it reads and so must
  // not outlive them.
  readResult result;
  recordingSink sink;
  chatStreamReader reader(sink, result.text, result.calls, limits);
  reader.status(200, "text/event-stream");
  // An empty body makes the step 0, which does no harm because the loop below then has no round to
  // run.
  const std::size_t step = piece == 0 ? body.size() : piece;
  // substr shortens the last piece to what is left: 20 bytes in pieces of 7 arrive as 7, 7 and 6.
  // A false from body() ends the feeding, as it ends a real transfer.
  for (std::size_t pos = 0; pos < body.size() && !result.stopped; pos += step)
    result.stopped = !reader.body(std::string_view(body).substr(pos, step));
  if (!result.stopped) reader.finishBody();
  // Comes before the tokens are copied: half a character still held back reaches the sink here.
  reader.flushHeldText();
  result.tokens = sink.tokens;
  result.limit = reader.limitCrossed();
  return result;
}

// The ceilings are set so that one can be crossed without another: two calls of 70 bytes stay
// under 100 apiece and under 150 together, while a third crosses the joint ceiling alone.
constexpr replyLimits smallLimits{.lineBytes = 1000, .callBytes = 100, .allCallsBytes = 150, .textBytes = 50};

// One body and what must be left of it after reading. The cases fill the fields by position.
struct limitCase {
  const char* what;
  std::string body;
  std::string reason;     // empty: within every limit
  std::string keptText;   // the text read before the limit
  std::size_t keptCalls;  // calls read before the limit
};

// GoogleTest finds this by argument lookup and prints the description for a parameter; without it
// the bytes of the struct would be shown.
void PrintTo(const limitCase& c, std::ostream* os) { *os << c.what; }

class ReplyLimits : public ::testing::TestWithParam<limitCase> {};

TEST_P(ReplyLimits, ACrossedCeilingStopsTheReadingWithItsReason) {
  const limitCase& c = GetParam();
  // Whole, byte by byte, and in pieces of 7 that cut lines and escapes at changing places: the
  // outcome must be the same for all three.
  for (std::size_t piece : {0, 1, 7}) {
    const readResult result = read(c.body, smallLimits, piece);
    SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
    if (c.reason.empty()) {
      // The message is evaluated only when the check fails, so the empty optional is not
      // dereferenced on success.
      EXPECT_FALSE(result.limit) << *result.limit;
      EXPECT_FALSE(result.stopped);
    } else {
      // An ASSERT, because the next line dereferences the optional.
      ASSERT_TRUE(result.limit);
      EXPECT_EQ(*result.limit, c.reason);
      EXPECT_TRUE(result.stopped) << "the transfer is ended";
    }
    EXPECT_EQ(result.text, c.keptText);
    EXPECT_EQ(result.tokens, c.keptText) << "the sink saw exactly the text kept";
    EXPECT_EQ(result.calls.size(), c.keptCalls);
  }
}

// In the text cases 30 + 20 is exactly 50 and passes, while 30 + 21 is 51 and the whole second
// fragment is dropped. Three arguments of 40 make 120 for one call, over 100, but the call begun
// by the first fragment stays. The long name has 90 + 2 + 2 bytes of name, id and arguments, just
// 94, so the case also demands that a call counts for more than these. The overlong line would
// break the text ceiling too; the line ceiling must be the one reported.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyLimits,
    ::testing::Values(limitCase{"text up to the ceiling",
                                events({chunk::content(std::string(30, 'a')), chunk::content(std::string(20, 'b'))}),
                                "", std::string(30, 'a') + std::string(20, 'b'), 0},
                      limitCase{"text one byte over",
                                events({chunk::content(std::string(30, 'a')), chunk::content(std::string(21, 'b'))}),
                                "the reply text is longer than 50 bytes", std::string(30, 'a'), 0},
                      limitCase{"one call's arguments in many fragments",
                                events({chunk::toolCall(0, "c1", "write_file", std::string(40, 'x')),
                                        chunk::toolCall(0, "", "", std::string(40, 'y')),
                                        chunk::toolCall(0, "", "", std::string(40, 'z'))}),
                                "one tool call is larger than 100 bytes", "", 1},
                      limitCase{"a call's name counts too, and a call over the ceiling is never created",
                                events({chunk::toolCall(0, "c1", std::string(90, 'n'), "{}")}),
                                "one tool call is larger than 100 bytes", "", 0},
                      limitCase{"calls each smallLimits, too many together",
                                events({chunk::toolCall(0, "c1", "f", std::string(60, 'x')),
                                        chunk::toolCall(1, "c2", "f", std::string(60, 'x')),
                                        chunk::toolCall(2, "c3", "f", std::string(60, 'x'))}),
                                "the tool calls are larger than 150 bytes together", "", 2},
                      limitCase{"the empty calls before a far index count too",
                                events({chunk::toolCall(127, "", "", "{}")}),
                                "the tool calls are larger than 150 bytes together", "", 0},
                      limitCase{"a line longer than the ceiling",
                                events({chunk::content("ok"), chunk::content(std::string(1100, 'l'))}),
                                "a line of the event stream is longer than 1000 bytes", "ok", 0}),
    [](const auto& param) {
      // The description in camel case: a name ctest and GoogleTest both take.
      std::string name;
      // Starts true so that the first letter is raised as well: "text one byte over" becomes
      // "TextOneByteOver".
      bool upper = true;
      for (const char c : std::string_view(param.param.what)) {
        // The cast matters: isalnum is undefined for a negative char. Whatever is not a letter or
        // digit is dropped, since a GoogleTest parameter name may not hold spaces or punctuation.
        const bool letter = std::isalnum(static_cast<unsigned char>(c)) != 0;
        if (letter) name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        // Without the exception "one call's arguments" would come out as "OneCallSArguments".
        upper = !letter && c != '\'';  // "call's" is one word
      }
      return name;
    });

// Pins the default numbers along with their wording; the client's tests expect the same sizes in
// its error messages. The 1000 shows a size that stays in bytes.
TEST(ChatStreamReader, TheDefaultCeilingsAreWordedInMebibytes) {
  EXPECT_EQ(sizeText(replyLimits{}.callBytes), "8 MiB");
  EXPECT_EQ(sizeText(replyLimits{}.allCallsBytes), "32 MiB");
  EXPECT_EQ(sizeText(replyLimits{}.textBytes), "16 MiB");
  EXPECT_EQ(sizeText(1000), "1000 bytes");
}

// The 51 bytes come as one fragment, so nothing of it is kept. "late" would fit within 50 bytes,
// and its refusal shows that the reader stays stopped instead of measuring afresh; finishBody()
// must add nothing either.
TEST(ChatStreamReader, NothingIsReadAfterACeilingWasCrossed) {
  std::string text;
  std::vector<ToolCall> calls;
  recordingSink sink;
  chatStreamReader reader(sink, text, calls, smallLimits);
  reader.status(200, "text/event-stream");
  EXPECT_FALSE(reader.body(events({chunk::content(std::string(51, 'a'))})));
  EXPECT_FALSE(reader.body(events({chunk::content("late")})));
  reader.finishBody();
  EXPECT_EQ(text, "");
  EXPECT_EQ(sink.tokens, "");
}

// The text of two escaped UTF-16 units: a high and a low
// surrogate make one character, any other surrogate is U+FFFD.
std::string fromUtf16(char16_t first, char16_t second) {
  const auto isHigh = [](char16_t u) { return u >= 0xD800 && u <= 0xDBFF; };
  const auto isLow = [](char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
  std::string out;
  if (isHigh(first) && isLow(second)) {
    // Ten bits from each half on top of 0x10000. For D83D DE00 that is 0x3D shifted to 0xF400,
    // plus 0x200, plus 0x10000: U+1F600.
    utf8::append(out, 0x10000 + ((char32_t{first} - 0xD800) << 10) + (char32_t{second} - 0xDC00));
    return out;
  }
  // Here the units stand alone, so two highs, or a low before a high, give two replacement
  // characters, and an ordinary unit beside a lone half is kept.
  for (const char16_t unit : {first, second}) utf8::append(out, isHigh(unit) || isLow(unit) ? utf8::replacement : unit);
  return out;
}

// Content of two escaped UTF-16 units between letters: a pair is joined, and
// a lone half is one U+FFFD that costs the event none of its other text. The
// first unit runs over the edges of the surrogate ranges (and inside them)
// with every second unit, and every second unit after every first unit at
// an edge.
TEST(ChatStreamReader, EveryPairOfEscapesReadsAsUtf16) {
  const char16_t edges[] = {0x0000, 0x0041, 0xD7FF, 0xD800, 0xD83D, 0xDBFF, 0xDC00, 0xDE00, 0xDFFF, 0xE000, 0xFFFF};
  std::vector<std::pair<char16_t, char16_t>> pairs;
  // The counter is wider than the unit it yields: a char16_t could not exceed 0xFFFF, and the loop
  // would not end.
  for (char32_t second = 0; second <= 0xFFFF; ++second) pairs.emplace_back(0xD83D, static_cast<char16_t>(second));
  for (const char16_t first : edges) {
    for (const char16_t second : edges) pairs.emplace_back(first, second);
  }
  std::string text;
  std::vector<ToolCall> calls;
  recordingSink sink;
  // One reader takes all 65,657 events, so half a pair left over from one would show in the next.
  // At no more than 8 bytes of text an event, the total stays far below the default 16 MiB.
  chatStreamReader reader(sink, text, calls);
  reader.status(200, "text/event-stream");
  for (const auto& [first, second] : pairs) {
    char payload[96];
    std::snprintf(payload, sizeof payload,
                  R"(data: {"choices":[{"delta":{"content":"x\u%04X\u%04Xy"}}]})"
                  "\n\n",
                  static_cast<unsigned>(first), static_cast<unsigned>(second));
    // The text grows over all events, so its length beforehand marks where this event's part
    // begins.
    const std::size_t before = text.size();
    ASSERT_TRUE(reader.body(payload)) << payload;
    ASSERT_EQ(text.substr(before), "x" + fromUtf16(first, second) + "y") << payload;
  }
}

TEST(ChatStreamReader, ASuccessfulAnswerThatIsNoEventStreamIsNamedNotRead) {
  // Two ways to fail: a wrong content type, told before the sink hears of a reply, and a right one
  // whose lines hold no event, told after it has. Junk beside a real event is forgiven, and so are
  // a body of comments and an empty one. A type of 150 characters is quoted up to 100.
  const struct {
    std::string contentType;
    std::string body;
    std::optional<std::string> notAStream;  // none: read as a stream
    bool begun;                             // the sink heard of a reply
  } cases[] = {
      {"text/event-stream", events({chunk::content("A")}), std::nullopt, true},
      {"Text/Event-Stream; charset=utf-8", events({chunk::content("A")}), std::nullopt, true},
      {"text/event-stream", ": only a comment\n\nevent: done\nid: 1\nretry: 5\n\n", std::nullopt, true},
      {"text/event-stream", "", std::nullopt, true},
      {"text/html", "<html>proxy login</html>", "Tolvo answered with text/html, not an event stream", false},
      {"", events({chunk::content("A")}), "Tolvo answered with no content type, not an event stream", false},
      {"application/json", R"({"choices":[]})", "Tolvo answered with application/json, not an event stream", false},
      {std::string(150, 't'), "x", "Tolvo answered with " + std::string(100, 't') + "…, not an event stream", false},
      {"text/event-stream", "\x1f\x8b\x08\x08gzip\nbytes\n",
       "Tolvo's answer was not an event stream: 2 lines of something else and no event", true},
      {"text/event-stream", "<!DOCTYPE html>\n",
       "Tolvo's answer was not an event stream: 1 line of something else and no event", true},
      {"text/event-stream", "junk\n" + events({chunk::content("A")}), std::nullopt, true},
  };
  for (const auto& c : cases) {
    std::string text;
    std::vector<ToolCall> calls;
    recordingSink sink;
    chatStreamReader reader(sink, text, calls);
    reader.status(200, c.contentType);
    // As in a transfer, the body is finished only when the reader did not stop it.
    if (reader.body(c.body)) reader.finishBody();
    EXPECT_EQ(reader.notAStream(), c.notAStream) << c.contentType << " " << c.body;
    EXPECT_EQ(sink.begun, c.begun) << c.contentType << " " << c.body;
    if (c.notAStream) {
      EXPECT_EQ(text, "") << "nothing of it is taken for the reply";
    }
  }
}

TEST(ChatStreamReader, OnlyEventsWithDataKeepTheReadingWaiting) {
  std::string text;
  std::vector<ToolCall> calls;
  recordingSink sink;
  // An hour cannot run out during the test, so waiting on is the one right answer; the reader with
  // 1 ms below is polled until its patience ends.
  replyLimits patient;
  patient.idle = std::chrono::hours(1);
  chatStreamReader waiting(sink, text, calls, patient);
  waiting.status(200, "text/event-stream");
  EXPECT_TRUE(waiting.keepWaiting());

  replyLimits brief;
  brief.idle = std::chrono::milliseconds(1);
  chatStreamReader reader(sink, text, calls, brief);
  reader.status(200, "text/event-stream");
  ASSERT_TRUE(test::waitUntil([&] { return !reader.keepWaiting(); }));
  EXPECT_TRUE(reader.idleTooLong());
  EXPECT_FALSE(reader.body(events({chunk::content("late")}))) << "nothing is read once given up";
  EXPECT_EQ(text, "");

  // Comments and empty data lines are no progress; with no limit nothing ends.
  chatStreamReader forever(sink, text, calls);
  // This reader has the default limits, which set no idle time here. A ping and an empty data line
  // must be accepted without ending anything.
  forever.status(200, "text/event-stream");
  EXPECT_TRUE(forever.body(": ping\n\ndata:\n\n"));
  EXPECT_TRUE(forever.keepWaiting());
}

}  // namespace
}  // namespace tolvo
