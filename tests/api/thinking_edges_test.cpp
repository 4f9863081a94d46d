// Thinking at the edges: a refusal at the exact end of what is read of its
// body, wordings in any letter case, a kept message of each makeup, the
// field a reply's thinking keeps when a server changes it mid-stream, and
// tool calls whose id comes after their first fragment.
#include <gtest/gtest.h>

#include "api/chat_request.h"
#include "api/chat_stream.h"
#include "api/chat_stream_reader.h"
#include "api/inline_thinking.h"
#include "api/message_json.h"
#include "api/thinking_refusal.h"
#include "support/json_tree.h"
#include "support/mock_service.h"
#include "support/quiet_sink.h"

namespace tolvo {
namespace {
namespace chunk = test::chunk;

// The phrase stands at the very end of the body, behind spaces. At 65535 and 65536 bytes it is
// read whole. At 65537 its final "k" falls outside the part that is read, and the phrase no longer
// matches.
TEST(ThinkingRefusalEdges, TheWordingCountsUpToTheLastByteRead) {
  constexpr std::size_t readBytes = 64 * 1024;
  const std::string refusal = "reasoning_content must be passed back";
  for (const std::size_t total : {readBytes - 1, readBytes, readBytes + 1}) {
    const std::string body = std::string(total - refusal.size(), ' ') + refusal;
    const auto read = thinkingRefusalOf(400, body);
    EXPECT_EQ(read.has_value(), total <= readBytes) << total;
  }
}

// The field comes back in lower case however the body writes it. It has to stand as a word of its
// own, so "reasoning_tokens" and "xreasoning" do not count, and the bare word without a demand or
// an objection says nothing.
TEST(ThinkingRefusalEdges, AnyLetterCaseAndAnyPlaceInTheBody) {
  struct refusalText {
    std::string body;
    std::optional<thinkingRefusal::kind> kind;
    std::string_view field;
  };
  const refusalText cases[] = {
      {"Reasoning is required", thinkingRefusal::kind::missing, "reasoning"},
      {"REASONING_CONTENT MUST BE PASSED BACK", thinkingRefusal::kind::missing, "reasoning_content"},
      {"Unknown field: reasoning", thinkingRefusal::kind::unwanted, "reasoning"},
      {"reasoning_tokens is not supported", std::nullopt, ""},
      {"xreasoning is required", std::nullopt, ""},
      {"reasoning", std::nullopt, ""},
  };
  for (const refusalText& c : cases) {
    const auto read = thinkingRefusalOf(400, c.body);
    ASSERT_EQ(read.has_value(), c.kind.has_value()) << c.body;
    // The assertion above has already matched this against the table, so an empty result is the
    // expected one here and there is nothing more to compare.
    if (!read) continue;
    EXPECT_EQ(read->what, *c.kind) << c.body;
    EXPECT_EQ(read->field, c.field) << c.body;
  }
  // The status decides along with the wording: the same text that counts at 400 is no refusal at
  // any of these.
  for (const int status : {399, 401, 421, 423, 500})
    EXPECT_FALSE(thinkingRefusalOf(status, "reasoning is required")) << status;
}

TEST(ThinkingRefusalEdges, AskingForThinkingBackOutweighsOtherWordsInTheSameBody) {
  // The body holds "is missing" as well as "must not". The first wins, so the thinking is given
  // back and not withheld.
  const auto read = thinkingRefusalOf(400, "reasoning_content is missing: it must not be left out");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->what, thinkingRefusal::kind::missing);
}

// The splitter cannot know whether "</thi" will grow into the closing tag until more text comes or
// finish() is called. The pieces of both calls are added up, so the test fixes where the text ends
// up but not which call hands it over.
TEST(InlineThinkingEdges, APartOfTheClosingTagAtTheEndStaysThinking) {
  for (const std::string_view tail : {"<", "</", "</thi", "</think"}) {
    inlineThinking splitter;
    const inlineThinking::pieces fed = splitter.feed("<think>a " + std::string(tail));
    const inlineThinking::pieces held = splitter.finish();
    EXPECT_EQ(fed.thinking + held.thinking, "a " + std::string(tail)) << tail;
    EXPECT_EQ(fed.answer + held.answer, "") << tail;
  }
}

// A conversation of an earlier turn whose reply thought, and the current
// turn's first request.
class ThinkingRetryEdges : public ::testing::Test {
 protected:
  test::mockService service;
  Config config = [this] {
    Config c;
    c.BaseURL = service.baseURL();
    c.APIKey = "tv_secret";
    c.Model = "thinker";
    return c;
  }();
  // The thinking belongs to a reply before the last user message, so it counts as that of an older
  // turn. It is left out of a first request and goes along only after the service has asked for
  // it.
  std::vector<Message> conversation = [] {
    Message earlier = makeMessage("assistant", "Earlier.");
    earlier.Reasoning = "old thoughts";
    earlier.ReasoningField = "reasoning_content";
    return std::vector<Message>{makeMessage("user", "first"), earlier, makeMessage("user", "second")};
  }();

  // One call may send more than one request. A test queues the service's replies beforehand, in
  // the order in which they are to be used.
  chatReply chat() {
    test::quietSink sink;
    return streamChat(cancelContext(), config, conversation, {}, sink);
  }
};

// chat() is called once, yet two requests arrive: the refusal is answered inside streamChat by a
// second request that carries the old thinking, and the caller sees no error.
TEST_F(ThinkingRetryEdges, ARefusalForMissingThinkingGivesBackEveryTurnsThinking) {
  service.queueChat(test::answer(400, test::missingThinkingBody()));
  service.queueChat(test::textReply("Fine."));
  ASSERT_FALSE(chat().error);
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body.find("old thoughts"), std::string::npos) << "an older turn's thinking stays home";
  EXPECT_NE(requests[1].body.find(R"("reasoning_content":"old thoughts")"), std::string::npos) << requests[1].body;
}

// The message reports an overflow and also says that reasoning_content is required. The overflow
// takes precedence, so nothing is sent again and the second queued reply stays unused.
TEST_F(ThinkingRetryEdges, AContextOverflowIsNoThinkingRefusalWhateverItNames) {
  service.queueChat(test::answer(
      400,
      R"({"error":{"message":"This model's maximum context length is 4096 tokens; reasoning_content is required"}})"));
  service.queueChat(test::textReply("Fine."));
  const chatReply reply = chat();
  ASSERT_TRUE(reply.error);
  EXPECT_TRUE(reply.overflow);
  EXPECT_EQ(service.requests().size(), 1u);
}

// The thinking member appears as soon as there is either text or a token count. A count of zero is
// left out, while an empty field and text are written when only the count is known.
TEST(KeptThinkingEdges, ThinkingIsKeptWithOrWithoutItsTokens) {
  const struct {
    std::string reasoning, field;
    std::int64_t tokens;
    std::string kept;
  } cases[] = {
      {"t", "reasoning", 0, R"({"role":"assistant","content":"a","thinking":{"field":"reasoning","text":"t"}})"},
      {"t", "reasoning", 7,
       R"({"role":"assistant","content":"a","thinking":{"field":"reasoning","text":"t","tokens":7}})"},
      {"", "", 7, R"({"role":"assistant","content":"a","thinking":{"field":"","text":"","tokens":7}})"},
      {"", "", 0, R"({"role":"assistant","content":"a"})"},
  };
  for (const auto& c : cases) {
    Message message = makeMessage("assistant", "a");
    message.Reasoning = c.reasoning;
    message.ReasoningField = c.field;
    message.ReasoningTokens = c.tokens;
    EXPECT_EQ(encodeMessage(message, {thinkingOut::form::kept}), c.kept);
  }
}

TEST(ThinkingGivenBackEdges, ThinkingWithoutAFieldGoesBackAsReasoningContent) {
  // ReasoningField stays empty on purpose. The reply comes after the last user message and made a
  // tool call, so its thinking belongs to the current turn and goes back in the first request.
  Message reply = makeMessage("assistant", "");
  reply.Reasoning = "kept from before its field was";
  reply.ToolCalls = {ToolCall{"c1", "function", {"read_file", "{}"}}};
  Message result = makeMessage("tool", "x");
  result.ToolCallID = "c1";
  const std::string body = encodeChatRequest(Config{}, {makeMessage("user", "go"), reply, result}, {});
  EXPECT_NE(body.find(R"("reasoning_content":"kept from before its field was")"), std::string::npos) << body;
}

// What the reader makes of a stream of these payloads.
struct readStream {
  std::string reasoning, field;
  std::vector<ToolCall> calls;
};

// Drives the reader in the order it needs: status, body, the end of the body only if the body was
// accepted, then the held text. The tool calls go straight into out.calls, handed over at
// construction. The field is copied into a string because the reader ends with this function.
readStream readPayloads(const std::vector<std::string>& payloads) {
  readStream out;
  std::string text, body;
  // Each payload becomes one server-sent event: a data line closed by a blank line.
  for (const std::string& payload : payloads) body += "data: " + payload + "\n\n";
  test::quietSink sink;
  chatStreamReader reader(sink, text, out.calls);
  reader.status(200, "text/event-stream");
  if (reader.body(body)) reader.finishBody();
  reader.flushHeldText();
  out.reasoning = reader.reasoning();
  out.field = std::string(reader.reasoningField());
  return out;
}

// The first fragment arrives in reasoning_content and the second in reasoning. The texts join into
// "ab", but the name stays that of the first.
TEST(StreamedThinkingEdges, TheFieldIsTheOneTheThinkingBeganIn) {
  const std::string other = R"({"choices":[{"index":0,"delta":{"reasoning":"b"}}]})";
  const readStream read = readPayloads({chunk::reasoning("a"), other, chunk::content("ok")});
  EXPECT_EQ(read.reasoning, "ab");
  EXPECT_EQ(read.field, "reasoning_content");
}

TEST(StreamedThinkingEdges, AnIdArrivingAfterTheFirstFragmentNamesTheSameCall) {
  // Both fragments carry index 0, which ties them together. The later one adds the id and the rest
  // of the arguments, and its empty name must not erase "read_file".
  const readStream read = readPayloads({
      chunk::toolCall(0, "", "read_file", R"({"path")"),
      chunk::toolCall(0, "c1", "", R"(:"a"})"),
  });
  ASSERT_EQ(read.calls.size(), 1u);
  EXPECT_EQ(read.calls[0].ID, "c1");
  EXPECT_EQ(read.calls[0].Function.Name, "read_file");
  EXPECT_EQ(read.calls[0].Function.Arguments, R"({"path":"a"})");
}

TEST(StreamedThinkingEdges, ToolCallIndexesUpToTheLastAllowed) {
  // Tries the highest index that is kept, the first one past it and a negative one. The last two
  // must leave no call behind.
  for (const std::int64_t index : {callIndexLimit - 1, callIndexLimit, std::int64_t{-1}}) {
    const readStream read = readPayloads({chunk::toolCall(static_cast<int>(index), "c", "read_file", "{}")});
    const bool kept = index >= 0 && index < callIndexLimit;
    ASSERT_EQ(read.calls.empty(), !kept) << index;
    if (kept) {
      // Looks at the last entry only, so the test does not fix how many entries come before it.
      EXPECT_EQ(read.calls.back().ID, "c") << index;
    }
  }
}

}  // namespace
}  // namespace tolvo
