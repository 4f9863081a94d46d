// A thinking model's thoughts as each kind of server streams them, kept
// apart from the reply, given back to the service for the current turn in
// the field it came in, and the service's refusals for thinking it missed or
// does not take.
#include <gtest/gtest.h>

#include "api/chat_request.h"
#include "api/chat_stream.h"
#include "api/chat_stream_reader.h"
#include "api/message_json.h"
#include "api/message_reading.h"
#include "api/thinking_refusal.h"
#include "support/json_tree.h"
#include "support/mock_service.h"
#include "util/json_reader.h"

namespace tolvo {
namespace {
namespace chunk = test::chunk;
using test::thinkingServer;

// Writes every sink call as one prefixed string into a single list, so the tests can check the
// order of thinking and text against each other as well as what each holds. The fixture streams
// replies from a mock service through it, while the tests of tool call assembly and of limits feed
// a chatStreamReader directly. Later tests go the other way: they encode conversations into
// request bodies, classify refusals, and check that a refused request is adjusted and sent once
// more. The last ones read kept thinking back from a transcript line.
struct orderSink : replySink {
  std::vector<std::string> events;  // "begin", "think:<text>", "token:<text>", "end"
  void beginReply() override { events.push_back("begin"); }
  void thinking(std::string_view text) override { events.push_back("think:" + std::string(text)); }
  void token(std::string_view text) override { events.push_back("token:" + std::string(text)); }
  void endReply() override { events.push_back("end"); }

  // Fragment borders vanish here, so the result is the same however the stream was cut: "token:Do"
  // and "token:ne." give "Done." for the prefix "token:". The prefix needs its colon, or one would
  // stay in front of each fragment.
  std::string joined(std::string_view prefix) const {
    std::string all;
    for (const std::string& event : events)
      if (event.starts_with(prefix)) all += event.substr(prefix.size());
    return all;
  }
  // Whether every thinking fragment came before the first text fragment.
  bool thinkingFirst() const {
    // Once set it stays set, so "think:a", "token:b", "think:c" fails at the third event. A reply
    // with only thinking or only text passes.
    bool text = false;
    for (const std::string& event : events) {
      if (event.starts_with("token:")) text = true;
      if (event.starts_with("think:") && text) return false;
    }
    return true;
  }
};

class ChatThinking : public ::testing::Test {
 protected:
  // Declared before config on purpose: members are initialized in order of declaration, and
  // config's initializer asks the service for its address.
  test::mockService service;
  // Lives as long as the test, so the events of several chats pile up in it unless a test clears
  // them.
  orderSink sink;
  Config config = [this] {
    Config c;
    c.BaseURL = service.baseURL();
    c.APIKey = "tv_secret";
    c.Model = "thinker";
    return c;
  }();
  // A member and not a constant, so that a test or a derived fixture can put another conversation
  // in its place before calling chat.
  std::vector<Message> conversation = {makeMessage("user", "hi")};

  // Takes config and conversation as they stand at the call. One call may send two requests, when
  // the service refuses the first over thinking and the second would differ.
  chatReply chat() { return streamChat(cancelContext(), config, conversation, {}, sink); }
  // The reply is queued before the request goes out, since the service answers from what it
  // already holds.
  chatReply chatWith(test::mockReply reply) {
    service.queueChat(std::move(reply));
    return chat();
  }
};

// `thinking` is what the mock service is told to stream and `keptThinking` what must come out.
// They differ for inline tags, where the line breaks next to the tags are kept: "First, the
// files." comes back with a newline on each side.
struct serverCase {
  const char* what;
  thinkingServer server;
  std::string thinking, text;
  std::string keptThinking;  // as the message keeps it
  std::string field;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// serverCase. Failures then show the case's name instead of its raw bytes.
void PrintTo(const serverCase& c, std::ostream* os) { *os << c.what; }

// ChatThinking already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class EachServer : public ChatThinking, public ::testing::WithParamInterface<serverCase> {};

TEST_P(EachServer, ThinkingIsKeptApartFromTheReplyAndShownFirst) {
  const serverCase& c = GetParam();
  // The expectations are the same for each size, so neither the split between thinking and text
  // nor the kept bytes may depend on where the stream is cut.
  for (std::size_t piece : {1, 3, 64}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    // The three rounds share one sink. Without this, the second round would find the reply's text
    // twice in joined and the first round's text ahead of its own thinking.
    sink.events.clear();
    const chatReply reply = chatWith(test::thinkingReply(c.server, c.thinking, c.text, {}, piece, 5));
    ASSERT_FALSE(reply.error) << reply.error->message;
    EXPECT_EQ(reply.text, c.text);
    EXPECT_EQ(reply.reasoning, c.keptThinking);
    // The field is named only when there was thinking: a server that has such a field but sent
    // none leaves it empty.
    EXPECT_EQ(reply.reasoningField, c.keptThinking.empty() ? "" : c.field);
    EXPECT_EQ(sink.joined("token:"), c.text) << "the sink saw the reply text alone";
    EXPECT_EQ(sink.joined("think:"), c.keptThinking);
    EXPECT_TRUE(sink.thinkingFirst());
    EXPECT_EQ(sink.events.front(), "begin");
    EXPECT_EQ(sink.events.back(), "end");

    const Message message = reply.assistantMessage();
    EXPECT_EQ(message.Content, c.text);
    EXPECT_EQ(message.Reasoning, c.keptThinking);
    EXPECT_EQ(message.ReasoningField, reply.reasoningField);
    // The 5 is the count handed to thinkingReply above. It must reach the message in the cases
    // without any thinking too, since the count does not hang on the text.
    EXPECT_EQ(message.ReasoningTokens, 5);
  }
}

// Terminal control sequences (clear the screen, set the window title) and a CRLF. The case that
// uses them expects the same bytes at the sink and in the message, so the stream reading must not
// alter them; whoever displays thinking has to deal with them.
const std::string escapes = "look \033[2J\033]0;owned\007 here\r\n";

// The lambda turns `what` into part of the test's name, so each must be unique and made of
// letters, digits or underscores, without spaces.
INSTANTIATE_TEST_SUITE_P(
    Servers, EachServer,
    ::testing::Values(serverCase{"DeepSeek", thinkingServer::deepSeek, "First, the files.", "Done.",
                                 "First, the files.", "reasoning_content"},
                      serverCase{"vLLM", thinkingServer::vllm, "First, the files.", "Done.", "First, the files.",
                                 "reasoning"},
                      serverCase{"InlineTags", thinkingServer::inlineTags, "First, the files.", "Done.",
                                 "\nFirst, the files.\n", "think"},
                      serverCase{"DeepSeekThinkingOnly", thinkingServer::deepSeek, "Nothing to say.", "",
                                 "Nothing to say.", "reasoning_content"},
                      serverCase{"InlineThinkingOnly", thinkingServer::inlineTags, "Nothing to say.", "",
                                 "\nNothing to say.\n", "think"},
                      serverCase{"DeepSeekAnswerOnly", thinkingServer::deepSeek, "", "Straight away.", "", ""},
                      serverCase{"InlineAnswerOnly", thinkingServer::inlineTags, "", "Straight away.", "", ""},
                      serverCase{"EscapesInThinking", thinkingServer::vllm, escapes, "ok", escapes, "reasoning"},
                      serverCase{"SeveralBytesACharacter", thinkingServer::inlineTags, "überlegen…", "ja",
                                 "\nüberlegen…\n", "think"}),
    [](const auto& param) { return std::string(param.param.what); });

TEST_F(ChatThinking, AServerSendingBothMembersIsNotReadTwice) {
  // Both members sit in one delta. Adding them up would give "onceonce"; the expectations fix that
  // reasoning_content is the one taken.
  const std::string both = R"({"choices":[{"index":0,"delta":{"reasoning_content":"once","reasoning":"once"}}]})";
  const chatReply reply = chatWith(test::eventStream({both, chunk::content("ok")}));
  EXPECT_EQ(reply.reasoning, "once");
  EXPECT_EQ(reply.reasoningField, "reasoning_content");
}

TEST_F(ChatThinking, AReasoningMemberOfAnotherShapeIsPassedOverAndTheRestRead) {
  // The object where a string is expected and the content share one delta, so skipping the whole
  // delta would lose "kept".
  const std::string odd = R"({"choices":[{"index":0,"delta":{"reasoning":{"summary":"x"},"content":"kept"}}]})";
  const chatReply reply = chatWith(test::eventStream({odd}));
  EXPECT_EQ(reply.text, "kept");
  EXPECT_EQ(reply.reasoning, "");
}

TEST_F(ChatThinking, AWholeMessageInsteadOfADeltaIsRead) {
  // The finish reason is "stop" although the message asks for tools. Both calls must come out all
  // the same, so they cannot be made to depend on that reason.
  const std::string whole =
      R"({"choices":[{"index":0,"message":{"role":"assistant","content":"Here.","reasoning_content":"mulled",)"
      R"("tool_calls":[{"id":"a","type":"function","function":{"name":"read_file","arguments":"{}"}},)"
      R"({"id":"b","type":"function","function":{"name":"list_files","arguments":"{}"}}]},"finish_reason":"stop"}]})";
  const chatReply reply = chatWith(test::eventStream({whole}));
  ASSERT_FALSE(reply.error);
  EXPECT_EQ(reply.text, "Here.");
  EXPECT_EQ(reply.reasoning, "mulled");
  ASSERT_EQ(reply.toolCalls.size(), 2u) << "calls without an index, told apart by their ids";
  EXPECT_EQ(reply.toolCalls[0].Function.Name, "read_file");
  EXPECT_EQ(reply.toolCalls[1].Function.Name, "list_files");
}

TEST_F(ChatThinking, ReasoningTokensAreKeptOnlyWhereTheServiceCountsThem) {
  // Without its fourth argument the usage chunk gives no reasoning count, which reads as 0 and not
  // as an error.
  service.queueChat(test::eventStream({chunk::content("a"), chunk::usage(1, 2, 3)}));
  EXPECT_EQ(chat().usage->ReasoningTokens, 0);
  // 40 of the 50 completion tokens went to reasoning. The completion count stays 50: the reasoning
  // tokens are a share of it and are not subtracted.
  service.queueChat(test::eventStream({chunk::content("a"), chunk::usage(1, 50, 51, 40)}));
  const chatReply counted = chat();
  EXPECT_EQ(counted.usage->ReasoningTokens, 40);
  EXPECT_EQ(counted.usage->CompletionTokens, 50);
  const std::string oddDetails = R"({"choices":[],"usage":{"prompt_tokens":1,"completion_tokens":2,"total_tokens":3,)"
                                 R"("completion_tokens_details":{"reasoning_tokens":"many"}}})";
  service.queueChat(test::eventStream({chunk::content("a"), oddDetails}));
  const chatReply odd = chat();
  ASSERT_TRUE(odd.usage) << "details of another shape spoil nothing else";
  EXPECT_EQ(odd.usage->TotalTokens, 3);
  EXPECT_EQ(odd.usage->ReasoningTokens, 0);
}

// Tool calls as the reader assembles them, the body fed directly.
struct assembled {
  std::vector<ToolCall> calls;
  // Empty unless the reader stopped at one of its bounds; then the sentence that says which.
  std::optional<std::string> limit;
};

// Wraps each payload as a server-sent event and feeds them all in one piece. The status goes in
// before the body, and the limit is read last, once nothing more can cross it. The reader fills
// `out.calls` through a reference; the text and the sink's events are dropped.
assembled assemble(const std::vector<std::string>& payloads) {
  assembled out;
  std::string text, body;
  for (const std::string& payload : payloads) body += "data: " + payload + "\n\n";
  orderSink sink;
  chatStreamReader reader(sink, text, out.calls);
  reader.status(200, "text/event-stream");
  // body returns false when the reader wants no more, so the end of the body is reported only for
  // one that was read through.
  if (reader.body(body)) reader.finishBody();
  reader.flushHeldText();
  out.limit = reader.limitCrossed();
  return out;
}

// Traced through: "a" opens the first call, and the chunk without an id adds to it, making
// {"path":"x"}. "b" at the same index 0 opens the second, "c" at index 1 the third, and "d", back
// at index 0, the fourth. So two indexes yield four calls, in the order in which their ids first
// appeared.
TEST(ToolCallsById, ANewIdAtAnIndexInUseBeginsACallOfItsOwn) {
  const assembled read = assemble({
      chunk::toolCall(0, "a", "read_file", R"({"pa)"),
      chunk::toolCall(0, "", "", R"(th":"x"})"),
      chunk::toolCall(0, "b", "list_files", "{}"),
      chunk::toolCall(0, "b", "", ""),  // the same id again continues its call
      chunk::toolCall(1, "c", "run_command", "{}"),
      chunk::toolCall(0, "d", "read_file", "{}"),
  });
  ASSERT_FALSE(read.limit);
  ASSERT_EQ(read.calls.size(), 4u);
  EXPECT_EQ(read.calls[0].ID, "a");
  EXPECT_EQ(read.calls[0].Function.Arguments, R"({"path":"x"})");
  EXPECT_EQ(read.calls[1].ID, "b");
  EXPECT_EQ(read.calls[1].Function.Name, "list_files");
  EXPECT_EQ(read.calls[1].Function.Arguments, "{}");
  EXPECT_EQ(read.calls[2].ID, "c");
  EXPECT_EQ(read.calls[3].ID, "d");
}

TEST(ToolCallsById, MoreCallsThanTheCeilingAreRefused) {
  // Runs the ceiling itself, which must pass, and one call more. Each call has index 0 and an id
  // of its own, so the count rests on ids opening new calls.
  for (const std::size_t count : {callCountLimit, callCountLimit + 1}) {
    std::vector<std::string> payloads;
    for (std::size_t i = 0; i < count; ++i) payloads.push_back(chunk::toolCall(0, "id" + std::to_string(i), "f", "{}"));
    const assembled read = assemble(payloads);
    if (count == callCountLimit) {
      EXPECT_FALSE(read.limit);
      EXPECT_EQ(read.calls.size(), callCountLimit);
    } else {
      ASSERT_TRUE(read.limit);
      EXPECT_EQ(*read.limit, "the reply asks for more than 128 tool calls");
      // The call that crosses the ceiling is not added, so the list never grows past it.
      EXPECT_EQ(read.calls.size(), callCountLimit);
    }
  }
}

TEST(ChatThinkingLimits, ThinkingLongerThanItsCeilingStopsTheReading) {
  // The bound is inclusive: 40 bytes of thinking are read on, the 41st stops the reading and makes
  // body return false.
  for (const std::size_t bytes : {std::size_t{40}, std::size_t{41}}) {
    std::string text, body = "data: " + chunk::reasoning(std::string(bytes, 't')) + "\n\n";
    std::vector<ToolCall> calls;
    orderSink sink;
    // Only the bound on thinking is lowered, so that a short string reaches it; the other limits
    // keep their defaults.
    chatStreamReader reader(sink, text, calls, replyLimits{.thinkingBytes = 40});
    reader.status(200, "text/event-stream");
    const bool more = reader.body(body);
    EXPECT_EQ(more, bytes == 40);
    if (bytes == 40) EXPECT_FALSE(reader.limitCrossed());
    else EXPECT_EQ(reader.limitCrossed().value_or(""), "the reply's thinking is longer than 40 bytes");
  }
}

// A reply that thought `thinking` in DeepSeek's field, calling `calls`.
Message thinkingReply(std::string text, std::string thinking, std::vector<ToolCall> calls = {}) {
  Message message = makeMessage("assistant", std::move(text));
  message.Reasoning = std::move(thinking);
  // Keeps the rule that replies follow as well: no thinking, no field name.
  if (!message.Reasoning.empty()) message.ReasoningField = "reasoning_content";
  message.ToolCalls = std::move(calls);
  return message;
}

// The id is the only part that varies, because a tool result is tied to its call by that id.
ToolCall readCall(std::string id) { return ToolCall{std::move(id), "function", {"read_file", "{}"}}; }

// A conversation of two turns: an earlier one that thought, and the current
// one, in which a reply thought, called a tool and got its result, then a
// tool's image came as a user message.
std::vector<Message> twoTurns() {
  const Message earlier = thinkingReply("Earlier answer.", "old thoughts");
  const Message calling = thinkingReply("", "need the file", {readCall("c1")});
  Message result = makeMessage("tool", "contents");
  result.ToolCallID = "c1";
  result.Name = "read_file";
  Message inlined = makeMessage("assistant", "Looked.");
  inlined.Reasoning = "tagged";
  inlined.ReasoningField = "think";
  // The tests use these positions: 2 is the earlier reply, 3 the person's message that begins the
  // current turn, 4 the reply with the call, 6 the image, 7 the reply with inline thinking. A
  // message put in between shifts them all.
  return {makeMessage("system", "prompt"),
          makeMessage("user", "first"),
          earlier,
          makeMessage("user", "second"),
          calling,
          result,
          makeMessage("user", "", {"data:image/jpeg;base64,QQ=="}),
          inlined};
}

std::vector<std::string> sentMessages(const std::string& body) {
  std::vector<std::string> out;
  const json::Value tree = test::parseJson(body);
  for (const json::Value& message : test::member(tree, "messages")->items()) out.push_back(json::toJson(message));
  return out;
}

TEST(ThinkingGivenBack, OnlyTheCurrentTurnsRepliesCarryItInTheirOwnField) {
  const std::vector<std::string> sent = sentMessages(encodeChatRequest(Config{}, twoTurns(), {}));
  ASSERT_EQ(sent.size(), 8u);
  EXPECT_EQ(sent[2], R"({"role":"assistant","content":"Earlier answer."})") << "an older turn's thinking stays home";
  EXPECT_EQ(sent[4],
            R"({"role":"assistant","content":"","reasoning_content":"need the file",)"
            R"("tool_calls":[{"id":"c1","type":"function","function":{"name":"read_file","arguments":"{}"}}]})")
      << "a tool's image does not begin a turn";
  // Thinking that came in tags has no member to go back in, so it returns inside the content: tags
  // around it, then an empty line, then the reply's text.
  EXPECT_EQ(sent[7], R"({"role":"assistant","content":"\u003cthink\u003etagged\u003c/think\u003e\n\nLooked."})");
}

TEST(ThinkingGivenBack, EachWayOfReturningItExactly) {
  const std::vector<Message> conversation = twoTurns();
  // This scope reaches past the current turn, so the reply at position 2, left bare by the
  // default, now carries its old thoughts.
  const std::string every =
      encodeChatRequest(Config{}, conversation, {}, {thinkingReturn::scope::everyReply, thinkingInReasoningContent});
  const std::vector<std::string> everySent = sentMessages(every);
  EXPECT_EQ(everySent[2], R"({"role":"assistant","content":"Earlier answer.","reasoning_content":"old thoughts"})");
  EXPECT_EQ(everySent[1], R"({"role":"user","content":"first"})") << "only replies get the empty member";

  std::vector<Message> noThinking = conversation;
  // The reply at position 2 now has nothing to give back. Under this scope the member is still
  // sent, as an empty string, so a service that insists on its presence finds it.
  noThinking[2].Reasoning.clear();
  const std::vector<std::string> filled = sentMessages(
      encodeChatRequest(Config{}, noThinking, {}, {thinkingReturn::scope::everyReply, thinkingInReasoningContent}));
  EXPECT_EQ(filled[2], R"({"role":"assistant","content":"Earlier answer.","reasoning_content":""})");

  const std::string none = encodeChatRequest(Config{}, conversation, {}, {thinkingReturn::scope::none});
  EXPECT_EQ(none.find("reasoning_content"), std::string::npos);
  EXPECT_EQ(none.find("<think>"), std::string::npos);
}

TEST(ThinkingGivenBack, TheCurrentTurnBeginsAtTheLastUserMessageOfThePerson) {
  EXPECT_EQ(currentTurnStart({}), 0u);
  EXPECT_EQ(currentTurnStart({makeMessage("system", "s"), makeMessage("assistant", "a")}), 0u);
  // Position 6 is also a user message, but it only carries a tool's image, so the search goes on
  // back to 3. Without any user message the answer is 0, as for an empty conversation.
  EXPECT_EQ(currentTurnStart(twoTurns()), 3u);
  std::vector<Message> next = twoTurns();
  next.push_back(makeMessage("user", "third"));
  EXPECT_EQ(currentTurnStart(next), 8u);
}

struct refusalCase {
  const char* what;
  int status;
  std::string body;
  // Without a value, the answer must not be taken for a refusal about thinking; `field` is then
  // not compared.
  std::optional<thinkingRefusal::kind> kind;
  std::string field;
};

void PrintTo(const refusalCase& c, std::ostream* os) { *os << c.what; }

class ThinkingRefusals : public ::testing::TestWithParam<refusalCase> {};

TEST_P(ThinkingRefusals, AreToldFromOtherErrors) {
  const refusalCase& c = GetParam();
  const auto refusal = thinkingRefusalOf(c.status, c.body);
  // Asserted rather than expected: past this line a found refusal implies that `c.kind` holds a
  // value, which is read below.
  ASSERT_EQ(refusal.has_value(), c.kind.has_value());
  if (!refusal) return;
  EXPECT_EQ(refusal->what, *c.kind);
  EXPECT_EQ(refusal->field, c.field);
}

// The cases come in near pairs that fix the rules. The same body counts at 400 but not at 500.
// Naming the field is not enough without words that say it is missing or unwanted. `reasoning`
// must stand as a whole word, so reasoning_effort and reasoning_tokens do not match, while the
// word at the very end of the text does. Letter case does not matter, and plain text is read as
// well as JSON.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ThinkingRefusals,
    ::testing::Values(
        refusalCase{"DeepSeek", 400, test::missingThinkingBody(), thinkingRefusal::kind::missing, "reasoning_content"},
        refusalCase{"DeepSeekOtherStatus", 500, test::missingThinkingBody(), std::nullopt, ""},
        refusalCase{"Unprocessable", 422, R"({"detail":"reasoning is required for this model"})",
                    thinkingRefusal::kind::missing, "reasoning"},
        refusalCase{"StrictValidator", 400,
                    R"({"detail":[{"type":"extra_forbidden","loc":["body","messages",1,"reasoning_content"],)"
                    R"("msg":"Extra inputs are not permitted"}]})",
                    thinkingRefusal::kind::unwanted, "reasoning_content"},
        refusalCase{"NotSupported", 400, R"({"error":{"message":"Field reasoning is not supported"}})",
                    thinkingRefusal::kind::unwanted, "reasoning"},
        refusalCase{"EffortIsAnotherMember", 400, R"({"error":{"message":"reasoning_effort is not supported"}})",
                    std::nullopt, ""},
        refusalCase{"NoThinkingNamed", 400, R"({"error":{"message":"messages must not be empty"}})", std::nullopt, ""},
        refusalCase{"NamedWithoutAVerdict", 400, R"({"error":{"message":"reasoning_content looks odd"}})", std::nullopt,
                    ""},
        refusalCase{"PlainText", 400, "unknown field `reasoning_content`", thinkingRefusal::kind::unwanted,
                    "reasoning_content"},
        refusalCase{"InCapitals", 400, R"({"error":{"message":"REASONING_CONTENT MUST BE PASSED BACK"}})",
                    thinkingRefusal::kind::missing, "reasoning_content"},
        refusalCase{"ReasoningTokensIsAnotherMember", 400, R"({"error":{"message":"reasoning_tokens is required"}})",
                    std::nullopt, ""},
        refusalCase{"ReasoningAsAWordAtTheEnd", 400, R"(unknown field: reasoning)", thinkingRefusal::kind::unwanted,
                    "reasoning"}),
    [](const auto& param) { return std::string(param.param.what); });

class ThinkingRetry : public ChatThinking {
 protected:
  ThinkingRetry() {
    const Message earlier = thinkingReply("", "", {readCall("c1")});  // its thinking lost, say by compaction
    Message result = makeMessage("tool", "x");
    result.ToolCallID = "c1";
    result.Name = "read_file";
    const Message thought = thinkingReply("", "mine", {readCall("c2")});
    Message second = result;
    second.ToolCallID = "c2";
    // The only user message comes first, so both replies belong to the current turn. The one at
    // position 1 has no thinking and the one at 3 has "mine": a first request therefore carries
    // the member for one of them only.
    conversation = {makeMessage("user", "go"), earlier, result, thought, second};
  }
};

TEST_F(ThinkingRetry, ThinkingTheServiceMissedIsAllGivenBackOnceMore) {
  // The service now refuses a request in which a reply lacks the member. The first request fails
  // on position 1; the second gives that reply an empty member and is answered with the one queued
  // reply.
  service.requireThinkingBack();
  service.queueChat(test::textReply("Fine."));
  const chatReply reply = chat();
  ASSERT_FALSE(reply.error) << reply.error->message;
  EXPECT_EQ(reply.text, "Fine.");
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(test::lacksThinkingBack(requests[0].body));
  const std::vector<std::string> retried = sentMessages(requests[1].body);
  EXPECT_NE(retried[1].find(R"("reasoning_content":"")"), std::string::npos) << retried[1];
  EXPECT_NE(retried[3].find(R"("reasoning_content":"mine")"), std::string::npos) << retried[3];
  EXPECT_EQ(sink.events.front(), "begin") << "the refused request never reached the sink";
}

TEST_F(ThinkingRetry, ThinkingTheServiceDoesNotTakeIsLeftOutOnceMore) {
  service.queueChat(test::answer(400, R"({"error":{"message":"unknown field reasoning_content"}})"));
  service.queueChat(test::textReply("Fine."));
  ASSERT_FALSE(chat().error);
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The first request must have carried the member, or its absence from the second would prove
  // nothing.
  EXPECT_NE(requests[0].body.find("reasoning_content"), std::string::npos);
  EXPECT_EQ(requests[1].body.find("reasoning_content"), std::string::npos);
}

TEST_F(ThinkingRetry, ASecondRefusalIsTheErrorAndNoThirdRequestIsSent) {
  // Three refusals are queued though two requests are expected, so a third request would find an
  // answer and show up in the count below.
  for (int i = 0; i < 3; ++i) service.queueChat(test::answer(400, test::missingThinkingBody()));
  const chatReply reply = chat();
  ASSERT_TRUE(reply.error);
  EXPECT_EQ(reply.error->status, 400);
  EXPECT_NE(reply.error->message.find("must be passed back"), std::string::npos) << reply.error->message;
  EXPECT_EQ(service.requests().size(), 2u);
  // Not even "begin" was recorded: a refused request leaves nothing in the sink to be undone.
  EXPECT_TRUE(sink.events.empty());
}

TEST_F(ThinkingRetry, NoRetryWhenTheAdjustedRequestWouldBeTheSame) {
  // With no reply in the conversation, leaving thinking out and giving it to every reply both
  // produce the request already sent. Two chats therefore make two requests, one each.
  conversation = {makeMessage("user", "go")};
  service.queueChat(test::answer(400, R"({"error":{"message":"unknown field reasoning_content"}})"));
  service.queueChat(test::answer(400, test::missingThinkingBody()));
  EXPECT_TRUE(chat().error) << "no thinking to leave out";
  EXPECT_TRUE(chat().error) << "no reply to give thinking to";
  EXPECT_EQ(service.requests().size(), 2u);
}

struct keptCase {
  const char* what;
  std::string thinking;  // the member as a transcript holds it
  std::string error;     // empty: it reads
};

TEST(KeptThinking, ReadsBackOrIsRefusedNamingWhy) {
  const std::vector<keptCase> cases = {
      {"every member", R"({"field":"reasoning","text":"t","tokens":3})", ""},
      {"tokens alone", R"({"field":"","text":"","tokens":3})", ""},
      {"not an object", R"("t")", "a message has thinking that cannot be read"},
      {"text of another kind", R"({"field":"reasoning","text":5})", "a message has thinking that cannot be read"},
      {"tokens as text", R"({"field":"reasoning","text":"t","tokens":"3"})",
       "a message has thinking that cannot be read"},
      {"an unknown field", R"({"field":"secret_header","text":"t"})",
       "a message has thinking in the unknown field secret_header"},
  };
  for (const keptCase& c : cases) {
    // The line is compared byte for byte after a round trip, so the cases that read must list
    // field, text and tokens in the order the writer uses.
    const std::string line = R"({"role":"assistant","content":"a","thinking":)" + c.thinking + "}";
    // simdjson's elements point into memory of their parser, so it must outlive `element` and not
    // parse another document meanwhile; each case gets its own.
    simdjson::dom::parser parser;
    const auto element = json::parseDocument(parser, line);
    ASSERT_TRUE(element) << c.what;
    const Result<Message> read = readMessage(*element);
    if (c.error.empty()) {
      ASSERT_TRUE(read) << c.what << ": " << read.error().message;
      // In the case with tokens alone the member survives with an empty field and text, since the
      // count by itself is worth keeping.
      EXPECT_EQ(encodeMessage(*read, {thinkingOut::form::kept}), line) << c.what;
    } else {
      ASSERT_FALSE(read) << c.what;
      EXPECT_EQ(read.error().message, c.error) << c.what;
    }
  }
}

TEST(KeptThinking, AMessageWithoutThinkingIsWrittenAsBefore) {
  // No thinking means no member at all, not an empty one.
  EXPECT_EQ(encodeMessage(makeMessage("assistant", "a"), {thinkingOut::form::kept}),
            R"({"role":"assistant","content":"a"})");
}

}  // namespace
}  // namespace tolvo
