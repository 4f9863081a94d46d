// The streaming chat client against the mock service over real HTTP.
#include "api/chat_stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>

#include "api/chat_stream_reader.h"
#include "support/mock_service.h"

namespace tolvo {
namespace {

using namespace std::chrono_literals;
using clock = cancelContext::clock;
namespace chunk = test::chunk;

// Keeps the calls in one list, so a test can check their order and where one fragment ends and the
// next begins, not just the joined text.
struct recordingReplySink : replySink {
  std::vector<std::string> events;  // "begin", "token:<text>", "end"
  void beginReply() override { events.push_back("begin"); }
  void token(std::string_view text) override { events.push_back("token:" + std::string(text)); }
  void endReply() override { events.push_back("end"); }
};

// A stream of raw lines, exactly as given.
test::mockReply rawStream(std::vector<std::string> pieces) {
  // Nothing is put around the pieces: no "data: ", no blank line and no closing [DONE], which
  // eventStream supplies. That lets a test send malformed or unfinished lines.
  test::mockReply reply;
  reply.contentType = "text/event-stream";
  reply.pieces = std::move(pieces);
  return reply;
}

// Every test gets its own service, sink, settings and conversation, so one may change the settings
// or queue answers without touching another.
class ChatStream : public ::testing::Test {
 protected:
  test::mockService service;
  recordingReplySink sink;
  // The initialiser asks the service for its base URL, so the service has to be declared above it:
  // members are initialised in the order of their declaration.
  Config config = [this] {
    Config c;
    c.BaseURL = service.baseURL();
    c.APIKey = "tv_secret";
    c.Model = "tolvo-large";
    return c;
  }();
  std::vector<Message> conversation = {Message{"user", "hi", {}, {}, "", ""}};

  // By default no tools are sent, and the context is a fresh one that nobody cancels.
  chatReply chat(const std::vector<json::Value>& tools = {}, const cancelContext& context = cancelContext()) {
    return streamChat(context, config, conversation, tools, sink);
  }
  // The answer is queued before the request goes out, so the service has it ready when the request
  // arrives.
  chatReply chatWith(test::mockReply reply) {
    service.queueChat(std::move(reply));
    return chat();
  }
};

// Two events must give two tokens, not one "Hello": the sink gets text as it comes, while the
// reply holds it joined.
TEST_F(ChatStream, PrintsEachFragmentAsItArrives) {
  const chatReply reply = chatWith(test::eventStream({chunk::content("He"), chunk::content("llo")}));
  EXPECT_FALSE(reply.error);
  EXPECT_EQ(reply.text, "Hello");
  EXPECT_TRUE(reply.toolCalls.empty());
  EXPECT_FALSE(reply.usage);
  EXPECT_EQ(sink.events, (std::vector<std::string>{"begin", "token:He", "token:llo", "end"}));
}

// "data:" counts without a space after it and with extra spaces around the payload, "DATA:" does
// not count, which loses B. Broken JSON, a member of the wrong kind, an empty payload and
// reasoning add no text and do not end the reading. D comes after [DONE] and without a line feed,
// yet is read, which leaves "ACD".
TEST_F(ChatStream, ReadsOnlyLowerCaseDataLines) {
  const chatReply reply = chatWith(rawStream({
      "event: message\n", "data:" + chunk::content("A") + "\r\n\r\n", "DATA: " + chunk::content("B") + "\n\n",
      ": keep-alive comment\nid: 7\nretry: 100\n", "data: {not json\n",
      "data: {\"choices\":5}\n",  // a member of the wrong kind
      "data: \n", "data: " + chunk::reasoning("thinking") + "\n", "data:  " + chunk::content("C") + "  \n",
      "data: [DONE]\n",
      "data: " + chunk::content("D"),  // after [DONE], and without a final line feed
  }));
  EXPECT_FALSE(reply.error);
  EXPECT_EQ(reply.text, "ACD");
}

// Fragments with the same index belong to one call: the first brings id and name, the second just
// more arguments, and the two halves must join into valid JSON. Index 2 arrives without index 1,
// so the list is filled up to three calls.
TEST_F(ChatStream, AssemblesToolCallsByIndex) {
  const chatReply reply = chatWith(test::eventStream({
      chunk::content("Reading."),
      chunk::toolCall(0, "c1", "read_file", R"({"pa)"),
      chunk::toolCall(0, "", "", R"(th":"a.txt"})"),
      chunk::toolCall(2, "c3", "list_files", "{}"),
  }));
  ASSERT_FALSE(reply.error);
  EXPECT_EQ(reply.text, "Reading.");
  // An ASSERT, since the lines below index into the list.
  ASSERT_EQ(reply.toolCalls.size(), 3u);
  EXPECT_EQ(reply.toolCalls[0].ID, "c1");
  EXPECT_EQ(reply.toolCalls[0].Type, "function");
  EXPECT_EQ(reply.toolCalls[0].Function.Name, "read_file");
  EXPECT_EQ(reply.toolCalls[0].Function.Arguments, R"({"path":"a.txt"})");
  // The call at index 1 never got a fragment.
  EXPECT_EQ(reply.toolCalls[1].ID, "");
  EXPECT_EQ(reply.toolCalls[1].Type, "function");
  EXPECT_EQ(reply.toolCalls[1].Function.Name, "");
  EXPECT_EQ(reply.toolCalls[1].Function.Arguments, "");
  EXPECT_EQ(reply.toolCalls[2].ID, "c3");
  EXPECT_EQ(reply.toolCalls[2].Function.Name, "list_files");
}

// One fragment for index 1 makes two calls, so a call's place in the list always equals its index.
TEST_F(ChatStream, LaterIndexFirstCreatesTheEarlierCall) {
  const chatReply reply = chatWith(test::eventStream({chunk::toolCall(1, "c2", "read_file", "{}")}));
  ASSERT_EQ(reply.toolCalls.size(), 2u);
  EXPECT_EQ(reply.toolCalls[0].Type, "function");
  // Joining the three strings checks at once that none of them holds anything.
  EXPECT_EQ(reply.toolCalls[0].ID + reply.toolCalls[0].Function.Name + reply.toolCalls[0].Function.Arguments, "");
  EXPECT_EQ(reply.toolCalls[1].ID, "c2");
}

// Indexes below 0 or above 127 are dropped without an error and without creating calls;
// 9000000000000000000 still fits a signed 64-bit number, so it has to be turned away by range. A
// type that is sent replaces the usual "function".
TEST_F(ChatStream, IgnoresFragmentsWithImpossibleIndexes) {
  const chatReply reply = chatWith(rawStream({
      "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":-1,\"id\":\"neg\"}]}}]}\n",
      "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":128,\"id\":\"big\"}]}}]}\n",
      "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":9000000000000000000,\"id\":\"huge\"}]}}]}\n",
      "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"id\":\"first\",\"type\":\"custom\"}]}}]}\n",
  }));
  ASSERT_FALSE(reply.error);
  ASSERT_EQ(reply.toolCalls.size(), 1u);  // the fragment without an index is call 0
  EXPECT_EQ(reply.toolCalls[0].ID, "first");
  EXPECT_EQ(reply.toolCalls[0].Type, "custom");
}

// Usage may come before the text and must survive it.
TEST_F(ChatStream, KeepsTheLastUsageReceived) {
  chatReply reply = chatWith(test::eventStream({chunk::usage(10, 2, 12), chunk::content("x")}));
  ASSERT_TRUE(reply.usage);
  EXPECT_EQ(reply.usage->PromptTokens, 10);
  EXPECT_EQ(reply.usage->CompletionTokens, 2);
  EXPECT_EQ(reply.usage->TotalTokens, 12);

  // With two usage events the later one replaces the earlier and is not added to it. 5,000,000,000
  // is more than 32 bits can hold, so a count narrowed on the way would show here.
  reply = chatWith(test::eventStream({chunk::usage(1, 1, 2), chunk::usage(5000000000, 7, 5000000007)}));
  ASSERT_TRUE(reply.usage);
  EXPECT_EQ(reply.usage->PromptTokens, 5000000000);
  EXPECT_EQ(reply.usage->TotalTokens, 5000000007);
}

// What came before the error is kept, text and usage alike, and "lost" after it is not read.
// Unlike a dropped connection, an error sent by the service leaves the sink without its "end".
TEST_F(ChatStream, ErrorInsideTheStreamEndsTheCallWithTheServiceText) {
  const chatReply reply = chatWith(test::eventStream(
      {chunk::content("Hi"), chunk::usage(3, 1, 4), chunk::error("overloaded"), chunk::content("lost")}));
  ASSERT_TRUE(reply.error);
  EXPECT_EQ(reply.error->message, "overloaded");
  EXPECT_EQ(reply.error->kind, netErrorKind::other);
  EXPECT_EQ(reply.text, "Hi");
  EXPECT_TRUE(reply.usage);
  EXPECT_EQ(sink.events, (std::vector<std::string>{"begin", "token:Hi"}));  // the caller ends the reply
}

// The name matches in either case, as the 7 shows. A value out of range falls back to 300 seconds
// and is not drawn to the nearest bound: 86400, one day, is taken, 86401 is not. Fractions, a
// number too large for a double, strings and null fall back as well.
TEST(StreamIdleLimit, AWholeNumberOfSecondsInRangeFromTheSettingsOrFiveMinutes) {
  const struct {
    std::string_view text;
    long long seconds;
  } cases[] = {
      {R"({"api_key": "k"})", 300},
      {R"({"streamIdleSeconds": 5})", 5},
      {R"({"STREAMIDLESECONDS": 7})", 7},
      {R"({"streamIdleSeconds": 86400})", 86400},
      {R"({"streamIdleSeconds": 86401})", 300},
      {R"({"streamIdleSeconds": 0})", 300},
      {R"({"streamIdleSeconds": -3})", 300},
      {R"({"streamIdleSeconds": 2.5})", 300},
      {R"({"streamIdleSeconds": 1e400})", 300},
      {R"({"streamIdleSeconds": "10"})", 300},
      {R"({"streamIdleSeconds": null})", 300},
  };
  for (const auto& c : cases) {
    const Config config = parseConfig(c.text);
    EXPECT_EQ(streamIdleLimit(config), std::chrono::seconds(c.seconds)) << c.text;
  }
  EXPECT_EQ(parseConfig(R"({"streamIdleSeconds": "x", "api_key": "k"})").APIKey, "k")
      << "a bad value of it spoils nothing else";
}

// Comments and "event:" lines are proper parts of an event stream, so their being alone is no
// error; the sink still hears a begin and an end around nothing.
TEST_F(ChatStream, SuccessWithoutAnyDataLineIsAnEmptyReply) {
  const chatReply reply = chatWith(rawStream({": nothing here\n", "event: done\n\n"}));
  EXPECT_FALSE(reply.error);
  EXPECT_EQ(reply.text, "");
  EXPECT_TRUE(reply.toolCalls.empty());
  EXPECT_FALSE(reply.usage);
  EXPECT_EQ(sink.events, (std::vector<std::string>{"begin", "end"}));
}

// The body is compared as text, which fixes the order of the members too. Empty parts of a message
// are left out, such as the user's tool calls, but the assistant's content is sent even when
// empty.
TEST_F(ChatStream, SendsTheConversationWithExactlyItsHeaders) {
  conversation.push_back(Message{"assistant", "", {}, {ToolCall{"c1", "function", {"read_file", "{}"}}}, "", ""});
  conversation.push_back(Message{"tool", "ok", {}, {}, "c1", "read_file"});
  service.queueChat(test::textReply("done"));
  // A failed chat ends the test here, before the requests are looked at.
  ASSERT_FALSE(chat().error);

  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  const test::receivedRequest& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/v1/chat/completions");
  EXPECT_EQ(request.body, R"({"messages":[{"role":"user","content":"hi"},)"
                          R"({"role":"assistant","content":"","tool_calls":[{"id":"c1","type":"function",)"
                          R"("function":{"name":"read_file","arguments":"{}"}}]},)"
                          R"({"role":"tool","content":"ok","tool_call_id":"c1","name":"read_file"}],)"
                          R"("model":"tolvo-large","stream":true,"stream_options":{"include_usage":true}})");
  EXPECT_EQ(request.header("Authorization"), "Bearer tv_secret");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.header("Accept"), "text/event-stream");
  // A set, so neither the order of the headers nor a repeated one matters; an extra or absent name
  // does.
  std::set<std::string> names;
  for (const auto& header : request.headers) names.insert(header.first);
  // Besides the program's three, only what HTTP itself needs and the client's name.
  EXPECT_EQ(names,
            (std::set<std::string>{"Accept", "Authorization", "Content-Length", "Content-Type", "Host", "User-Agent"}));
}

// An empty effort leaves "reasoning_effort" out, as the body in the test before shows, while an
// empty model is still sent as "". Giving tools adds "tool_choice" along with them.
TEST_F(ChatStream, EffortAndToolsAppearOnlyWhenSet) {
  config.Effort = "high";
  config.Model = "";
  const std::vector<json::Value> tools = {
      json::Value::makeObject({{"function", json::Value::makeObject({{"name", json::Value::makeString("read_file")}})},
                               {"type", json::Value::makeString("function")}})};
  service.queueChat(test::textReply("ok"));
  ASSERT_FALSE(chat(tools).error);
  EXPECT_EQ(service.requests().at(0).body,
            R"({"messages":[{"role":"user","content":"hi"}],"model":"","reasoning_effort":"high","stream":true,)"
            R"("stream_options":{"include_usage":true},"tool_choice":"auto",)"
            R"("tools":[{"function":{"name":"read_file"},"type":"function"}]})");
}

// The sink must not hear of a reply that is a refusal: no begin, so no end either. The message
// joins the client's advice for a 401 with the service's own text.
TEST_F(ChatStream, ErrorStatusLeavesTheSinkAlone) {
  const chatReply reply = chatWith(test::answer(401, R"({"error":{"message":"bad key"}})"));
  ASSERT_TRUE(reply.error);
  EXPECT_EQ(reply.error->kind, netErrorKind::httpStatus);
  EXPECT_EQ(reply.error->status, 401);
  EXPECT_EQ(reply.error->message, "Tolvo rejected the API key (401). Run /key or `tolvo setup`. bad key");
  EXPECT_TRUE(sink.events.empty());
}

// An error body is read up to 1 MiB and no further: the client closes the
// connection itself once it holds that much, whether the ceiling falls at the
// end of a piece or inside one.
TEST_F(ChatStream, ErrorBodyIsReadUpToOneMebibyte) {
  // The first body is exactly 1,048,576 bytes in one piece. The second is two pieces of 716,800,
  // so the ceiling falls 331,776 bytes into the second one.
  const std::vector<std::string> bodies[] = {{std::string(1 << 20, 'z')},
                                             {std::string(700 << 10, 'z'), std::string(700 << 10, 'z')}};
  // The service is the same for both rounds, so its answers are counted on, and back() picks the
  // newest.
  std::size_t answers = 0;
  for (const auto& pieces : bodies) {
    test::mockReply reply = test::answer(500, "", "text/plain");
    reply.pieces = pieces;
    // The mock leaves the connection open until the client closes it, so the close that is checked
    // below can be nobody's but the client's.
    reply.end = test::mockReply::ending::awaitClose;
    const chatReply result = chatWith(reply);
    ASSERT_TRUE(result.error);
    // Of the mebibyte read, 400 characters reach the message.
    EXPECT_EQ(result.error->message, "Tolvo returned 500: " + std::string(400, 'z') + "…");
    EXPECT_TRUE(service.closedAfter(++answers).back()) << "the client read on past 1 MiB";
  }
}

TEST_F(ChatStream, DroppedConnectionIsAReadError) {
  test::mockReply reply = test::eventStream({chunk::content("par")});
  reply.pieces.pop_back();  // no [DONE]
  reply.end = test::mockReply::ending::drop;
  const chatReply result = chatWith(reply);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->kind, netErrorKind::other);
  // The message has to name the URL; the rest of it depends on the system and is left open.
  EXPECT_NE(result.error->message.find(service.baseURL() + "/chat/completions"), std::string::npos);
  EXPECT_EQ(result.text, "par");
  // The reply had begun, so the sink gets its "end" although the transfer failed.
  EXPECT_EQ(sink.events, (std::vector<std::string>{"begin", "token:par", "end"}));
}

// The second line is over 9 MiB against a ceiling of 8 MiB. The text of the line before it must
// survive.
TEST_F(ChatStream, OverlongLineEndsTheReadingWithAnError) {
  test::mockReply stream =
      rawStream({"data: " + chunk::content("ok") + "\n", "data: \"" + std::string(9 << 20, 'x') + "\n"});
  stream.end = test::mockReply::ending::awaitClose;
  const chatReply reply = chatWith(stream);
  EXPECT_TRUE(service.closedAfter(1).at(0)) << "the client read on past the ceiling";
  ASSERT_TRUE(reply.error);
  EXPECT_NE(reply.error->message.find("longer than 8 MiB"), std::string::npos) << reply.error->message;
  EXPECT_EQ(reply.text, "ok");
  EXPECT_EQ(sink.events.back(), "end");
}

// Each ceiling of one reply, crossed by a service streaming far more than a
// model writes: the request ends with an error naming it, after what came
// before it.
TEST_F(ChatStream, OversizedRepliesEndTheRequestWithAClearError) {
  // The payloads come in parts of 1 MiB or 7 MiB, so every line stays under the 8 MiB for a line
  // and it is the intended ceiling that is crossed.
  const std::string mebibyte(1 << 20, 'm');
  struct oversized {
    const char* what;
    std::vector<std::string> payloads;
    std::string reason;
  };
  std::vector<oversized> cases{
      {"arguments of one call", {chunk::content("Writing.")}, "one tool call is larger than 8 MiB"},
      {"calls together", {chunk::content("Writing.")}, "the tool calls are larger than 32 MiB together"},
      {"reply text", {chunk::content("Writing.")}, "the reply text is longer than 16 MiB"}};
  // Opens the call; the nine fragments after it bring 9 MiB of arguments against 8 MiB for one
  // call.
  cases[0].payloads.push_back(chunk::toolCall(0, "c1", "write_file", R"({"content":")"));
  for (int i = 0; i < 9; ++i) cases[0].payloads.push_back(chunk::toolCall(0, "", "", mebibyte));
  // Five calls of 7 MiB: each is under its own ceiling, but together they make 35 MiB against 32.
  for (int i = 0; i < 5; ++i)
    cases[1].payloads.push_back(chunk::toolCall(i, "c", "write_file", std::string(7 << 20, 'x')));
  // 17 MiB of text against 16, with "Writing." before it.
  for (int i = 0; i < 17; ++i) cases[2].payloads.push_back(chunk::content(mebibyte));

  std::size_t answers = 0;
  for (const oversized& c : cases) {
    SCOPED_TRACE(c.what);
    // The sink is shared by the cases; without clearing it, the last check could pass on the "end"
    // of an earlier case.
    sink.events.clear();
    test::mockReply stream = test::eventStream(c.payloads);
    stream.end = test::mockReply::ending::awaitClose;
    const chatReply reply = chatWith(stream);
    EXPECT_TRUE(service.closedAfter(++answers).back()) << "the client read on past the ceiling";
    ASSERT_TRUE(reply.error);
    EXPECT_EQ(reply.error->kind, netErrorKind::other);
    EXPECT_EQ(reply.error->message, "reading the reply from " + service.baseURL() + "/chat/completions: " + c.reason);
    EXPECT_TRUE(reply.text.starts_with("Writing."));
    EXPECT_LE(reply.text.size(), replyLimits{}.textBytes);
    // Adds up the arguments alone, without ids and names, which is enough to show that the
    // fragment crossing the ceiling was not stored first.
    std::size_t callBytes = 0;
    for (const ToolCall& call : reply.toolCalls) callBytes += call.Function.Arguments.size();
    EXPECT_LE(callBytes, replyLimits{}.allCallsBytes);
    EXPECT_EQ(sink.events.back(), "end");
  }
}

// A line of 3 MiB is far longer than any single read from the network is likely to be, so it has
// to be put together from many and still come out whole.
TEST_F(ChatStream, LongLinesUpToTheLimitAreRead) {
  const std::string big(3 << 20, 'b');
  const chatReply reply = chatWith(test::eventStream({chunk::content(big)}));
  ASSERT_FALSE(reply.error);
  EXPECT_EQ(reply.text, big);
}

// Half of a surrogate pair at the end of a fragment is held back until the next text arrives: "Hi
// " goes out alone, and the character comes with "!". The usage event in between does not disturb
// this, and arguments of a call are joined the same way. The last half finds no partner and comes
// out as U+FFFD before the "end"; the stray byte \xff becomes one as well.
TEST_F(ChatStream, RejoinsACharacterSplitAcrossEvents) {
  const std::string grin = "\xF0\x9F\x98\x80";
  const chatReply reply = chatWith(rawStream({
      "data: {\"choices\":[{\"delta\":{\"content\":\"Hi \\ud83d\"}}]}\n",
      "data: " + chunk::usage(1, 1, 2) + "\n",
      "data: {\"choices\":[{\"delta\":{\"content\":\"\\ude00!\"}}]}\n",
      "data: "
      "{\"choices\":[{\"delta\":{\"tool_calls\":[{\"id\":\"c\",\"function\":{\"arguments\":\"{\\\"t\\\":\\\"\\ud83d\"}}"
      "]}}]}\n",
      "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"function\":{\"arguments\":\"\\ude00\\\"}\"}}]}}]}\n",
      "data: {\"choices\":[{\"delta\":{\"content\":\" bad \xff \\ud83d\"}}]}\n",
  }));
  ASSERT_FALSE(reply.error);
  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(reply.text, "Hi " + grin + "! bad " + fffd + " " + fffd);
  EXPECT_EQ(sink.events, (std::vector<std::string>{"begin", "token:Hi ", "token:" + grin + "!",
                                                   "token: bad " + fffd + " ", "token:" + fffd, "end"}));
  ASSERT_EQ(reply.toolCalls.size(), 1u);
  EXPECT_EQ(reply.toolCalls[0].Function.Arguments, "{\"t\":\"" + grin + "\"}");
}

// Cancels `context` once the service holds `requests` requests, after a
// moment in which the client is left waiting.
std::thread cancelLater(const test::mockService& service, const cancelContext& context) {
  // The context is copied into the thread, and cancelling the copy reaches the caller's. The
  // service is held by reference, so the thread has to be joined while the service lives.
  return std::thread([&service, context] {
    service.waitForRequests(1);
    std::this_thread::sleep_for(150ms);
    context.cancel();
  });
}

TEST_F(ChatStream, CancelBeforeTheFirstByte) {
  test::mockReply stalled = test::textReply("never");
  stalled.stallBeforeAnswer = true;
  service.queueChat(stalled);
  cancelContext context;
  std::thread canceller = cancelLater(service, context);
  const auto start = clock::now();
  const chatReply reply = chat({}, context);
  const auto took = clock::now() - start;
  // Joined before the first ASSERT: a failing one leaves the test, and destroying a thread that is
  // still joinable ends the program.
  canceller.join();
  ASSERT_TRUE(reply.error);
  EXPECT_TRUE(reply.error->isCancellation());
  // Nothing had begun, so the sink gets no "end", unlike in the cancel while streaming.
  EXPECT_TRUE(sink.events.empty());
  EXPECT_LT(took, 20s);  // the stall lasts until the mock stops
}

TEST_F(ChatStream, CancelWhileStreaming) {
  test::mockReply stalled = test::eventStream({chunk::content("A")});
  // Takes away the [DONE], so the stream is left unfinished and the client goes on waiting after
  // "A".
  stalled.pieces.pop_back();
  stalled.end = test::mockReply::ending::stall;
  service.queueChat(stalled);
  cancelContext context;
  // The cancel comes from another task once the first text has arrived.
  struct cancellingSink final : recordingReplySink {
    // Called on the thread that reads the stream, from within token().
    std::function<void()> onText;
    void token(std::string_view text) override {
      // Records the text first, so "token:A" stands in the list before the cancel can have any
      // effect.
      recordingReplySink::token(text);
      onText();
    }
  } cancelling;
  std::thread canceller;
  // Works for a stream with one token: a second one would assign over a thread not yet joined,
  // which ends the program.
  cancelling.onText = [&] { canceller = std::thread([context] { context.cancel(); }); };
  const auto start = clock::now();
  const chatReply reply = streamChat(context, config, conversation, {}, cancelling);
  const auto took = clock::now() - start;
  canceller.join();
  ASSERT_TRUE(reply.error);
  EXPECT_TRUE(reply.error->isCancellation());
  EXPECT_EQ(reply.text, "A");
  // The reply had begun, so the sink is told of its end even though it was cancelled, and the text
  // received so far is kept.
  EXPECT_EQ(cancelling.events, (std::vector<std::string>{"begin", "token:A", "end"}));
  EXPECT_LT(took, 20s);  // the stall lasts until the mock stops
}

// The address is that of the running mock, just without its scheme, so a client that guessed one
// would get through and the request would be recorded. The empty list shows that none was sent.
TEST_F(ChatStream, ABaseURLWithoutASchemeSendsNothing) {
  service.queueChat(test::textReply("never"));
  config.BaseURL = "127.0.0.1:" + std::to_string(service.port()) + "/v1";
  const chatReply reply = chat();
  ASSERT_TRUE(reply.error);
  EXPECT_EQ(reply.error->kind, netErrorKind::other);
  EXPECT_NE(reply.error->message.find("does not begin with http:// or https://"), std::string::npos);
  EXPECT_TRUE(sink.events.empty());
  EXPECT_TRUE(service.requests().empty());
}

// Names under .invalid are reserved and do not resolve, so the failure does not hang on a real
// host. The base URL ends in a slash, and the expected message has a single one before "chat", so
// the join must not double it.
TEST_F(ChatStream, UnreachableServiceGetsTheFriendlyWording) {
  config.BaseURL = "http://tolvo-nohost.invalid/v1/";
  const chatReply reply = chat();
  ASSERT_TRUE(reply.error);
  EXPECT_EQ(reply.error->kind, netErrorKind::cannotConnect);
  EXPECT_TRUE(reply.error->message.starts_with(
      "could not reach Tolvo at POST http://tolvo-nohost.invalid/v1/chat/completions: "))
      << reply.error->message;
  EXPECT_TRUE(reply.error->message.ends_with(" — check the base URL or your connection"));
  EXPECT_TRUE(sink.events.empty());
}

}  // namespace
}  // namespace tolvo
