// The rules of one turn, driven directly with a scripted service and scripted
// tools: requests and ids, the eight-request limit, stops and what they leave
// in the conversation, the images tools return, errors and the footer.
#include "session/turn_loop.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "api/chat_stream.h"
#include "computer/screenshot_tool.h"
#include "context/token_estimate.h"
#include "support/json_tree.h"
#include "support/mock_service.h"
#include "support/tool_bench.h"
#include "terminal/palette.h"

namespace tolvo {
namespace {
using namespace std::chrono_literals;

// Passing an empty id stands for a service that sent none, which leaves the turn to number the
// call itself. The arguments default to an empty JSON object, the text that then appears in the
// printed tool line.
ToolCall call(std::string id, std::string name, std::string arguments = "{}") {
  ToolCall made = test::toolCall(std::move(name), std::move(arguments));
  made.ID = std::move(id);
  return made;
}

// Splits the total so that the two halves always add up to it: 42 becomes 21 and 21, and an odd 7
// becomes 3 and 4. With zero tokens the usage is left as a fresh chatReply has it, so a test that
// doesn't care about the footer's count can leave the argument out.
chatReply text(std::string reply, std::int64_t tokens = 0) {
  chatReply answer;
  answer.text = std::move(reply);
  if (tokens > 0) answer.usage = Usage{tokens / 2, tokens - tokens / 2, tokens};
  return answer;
}

// The text stays empty, so scriptedServices passes no token to the sink for such a reply, just a
// begin and an end.
chatReply calls(std::vector<ToolCall> toolCalls) {
  chatReply answer;
  answer.toolCalls = std::move(toolCalls);
  return answer;
}

// Carries some text along with the error, as a stream that broke off halfway would. That lets the
// tests prove that this text never ends up in the conversation.
chatReply failure(netError error) {
  chatReply answer;
  answer.text = "partial";
  answer.error = std::move(error);
  return answer;
}

// A service that answers from a script and tools that answer from a table.
class scriptedServices final : public turnServices {
 public:
  // One entry per request; a reply, or something to do while "streaming".
  std::deque<std::function<chatReply(const cancelContext&)>> replies;
  // What each tool does; a missing name fails the test.
  std::map<std::string, std::function<toolResult(const toolContext&)>> tools;
  // Left empty, this gives the turn no allowance to print. Tests that expect no footer set it on
  // purpose, so that the word "left" would have something to show if a footer were printed.
  std::optional<usageResponse> account;

  // The counters and lists below grow over all turns run on the same object. A test that runs
  // several turns must either count across them or assign a fresh scriptedServices in between.
  int requests = 0;
  int toolLists = 0;
  std::vector<std::size_t> conversationSizes;  // as each request saw it
  std::vector<std::vector<Message>> sent;      // what each request carried
  std::vector<std::string> ran;                // tool call ids, in order
  std::vector<bool> approvals;                 // the approval flag each tool saw

  chatReply streamReply(const cancelContext& context, const Config&, const std::vector<Message>& conversation,
                        const std::vector<json::Value>&, replySink& sink) override {
    // What the request carried is recorded before the script answers, so a reply that throws or
    // reports an error still counts as a request and can still be inspected in sent.
    ++requests;
    conversationSizes.push_back(conversation.size());
    sent.push_back(conversation);
    if (replies.empty()) {
      ADD_FAILURE() << "a request the script did not expect";
      return text("");
    }
    // The entry is taken off the queue before it is called. If it throws, as the out-of-memory
    // script does, it is already used up and can't answer the following request by mistake.
    auto next = std::move(replies.front());
    replies.pop_front();
    sink.beginReply();
    chatReply reply = next(context);
    // On an error the sink has seen a begin but neither a token nor an end. Finishing it is then
    // up to the turn, which the error test checks by looking for "end" as the last event.
    if (!reply.error && !reply.text.empty()) sink.token(reply.text);
    if (!reply.error) sink.endReply();
    return reply;
  }
  std::vector<json::Value> toolsFor(const Config&) override {
    ++toolLists;
    return {};
  }
  toolResult runTool(const Config&, const ToolCall& toolCall, const toolContext& context) override {
    // The id and the approval flag are noted before the lookup and before the tool runs, so ran
    // also lists a call whose tool throws or stops the turn. A call that the turn skips never gets
    // here.
    ran.push_back(toolCall.ID);
    approvals.push_back(context.approve);
    const auto tool = tools.find(toolCall.Function.Name);
    if (tool == tools.end()) {
      ADD_FAILURE() << "no tool " << toolCall.Function.Name;
      return toolFailure("no such tool");
    }
    return tool->second(context);
  }
  std::optional<usageResponse> allowance(const Config&) override { return account; }
};

// Flattens the calls into one list of strings, so a single comparison checks their order, their
// number and the text of the pieces.
class recordingReply final : public replySink {
 public:
  void beginReply() override { events.push_back("begin"); }
  void token(std::string_view piece) override { events.push_back("token " + std::string(piece)); }
  void endReply() override { events.push_back("end"); }
  std::vector<std::string> events;
};

// One conversation, window, bench and output are shared by all turns a test runs. The conversation
// starts with the system prompt at index 0 and one user message at index 1, so the first reply of
// the first turn lands at index 2.
class TurnLoop : public ::testing::Test {
 protected:
  // The tests look for literal pieces of the output, and some compare all of it, so colour has to
  // be off before anything is printed.
  TurnLoop() { setColourEnabled(false); }

  // Can be called again within a test: the next turn then continues with the conversation the last
  // one left, and its output is added after the earlier output.
  void runTheTurn(bool approve = true) {
    runTurn(config, conversation, approve,
            {services, reply, out, bench.turn, bench.hud, bench.desktop, bench.approval.prompt(), "/work/dir", nullptr,
             &window});
  }
  // Turns a fixed reply into a script entry. The closure holds its own copy and ignores the
  // cancellation context, so it suits replies that come back at once; tests that stop or throw
  // while streaming write their own lambda.
  static std::function<chatReply(const cancelContext&)> answer(chatReply reply) {
    return [reply](const cancelContext&) { return reply; };
  }
  std::vector<std::string> roles() const {
    std::vector<std::string> seen;
    for (const Message& message : conversation) seen.push_back(message.Role);
    return seen;
  }
  const std::string& printed() const { return out.text(); }

  Config config = defaultConfig();
  conversationLog conversation{std::vector<Message>{makeMessage("system", "prompt"), makeMessage("user", "hello")}};
  // Passed by pointer into every turn of the fixture, so a size learned from a refusal in the turn
  // can be read back here, and a test can set one beforehand with know().
  contextWindow window;
  scriptedServices services;
  recordingReply reply;
  stringSink out;
  test::ToolBench bench;
};

TEST_F(TurnLoop, AReplyWithoutToolsIsOneRequestThenTheFooter) {
  services.replies.push_back(answer(text("Hi there.", 42)));
  services.account = usageResponse{.TotalLeft = 1000};
  runTheTurn();
  EXPECT_EQ(services.requests, 1);
  EXPECT_EQ(roles(), (std::vector<std::string>{"system", "user", "assistant"}));
  EXPECT_EQ(conversation.back().Content, "Hi there.");
  EXPECT_TRUE(conversation.back().ToolCalls.empty());
  EXPECT_NE(printed().find("42 tokens · 1,000 left"), std::string::npos) << printed();
  // The first three events come from the scripted service; the last "end" is the turn's own. A
  // replySink therefore has to accept endReply() a second time.
  EXPECT_EQ(reply.events, (std::vector<std::string>{"begin", "token Hi there.", "end", "end"}))
      << "the turn finishes the reply again, which does nothing more";
  EXPECT_EQ(bench.hud.closeCalls, 1) << "the overlay of the turn is closed";
}

// A missing id becomes call_<request>_<position>, both counted from zero within the turn. The
// second request's lone call is call_1_0. In the third request the first two calls become call_2_0
// and call_2_1, while the last keeps the id it came with, although its position counts too.
TEST_F(TurnLoop, CallsWithoutIdsAreNumberedByRequestAndPosition) {
  services.tools["step"] = [](const toolContext&) { return toolSuccess("done"); };
  services.replies.push_back(answer(calls({call("given", "step")})));
  services.replies.push_back(answer(calls({call("", "step")})));
  services.replies.push_back(answer(calls({call("", "step"), call("", "step"), call("kept", "step")})));
  services.replies.push_back(answer(text("All done.")));
  runTheTurn();

  EXPECT_EQ(services.requests, 4);
  EXPECT_EQ(services.toolLists, 4) << "the tool list is built afresh for every request";
  EXPECT_EQ(services.ran, (std::vector<std::string>{"given", "call_1_0", "call_2_0", "call_2_1", "kept"}));
  // Two messages were there at the start, and the first two requests added an assistant and a tool
  // message each, filling indexes 0 to 5. The third reply is therefore at 6 and its three results
  // at 7, 8 and 9, in the order of the calls.
  const Message& third = conversation[6];
  ASSERT_EQ(third.Role, "assistant");
  ASSERT_EQ(third.ToolCalls.size(), 3u);
  EXPECT_EQ(third.ToolCalls[1].ID, "call_2_1");
  for (std::size_t i = 0; i < 3; ++i) {
    const Message& answered = conversation[7 + i];
    EXPECT_EQ(answered.Role, "tool");
    EXPECT_EQ(answered.ToolCallID, third.ToolCalls[i].ID);
    EXPECT_EQ(answered.Name, "step");
    EXPECT_EQ(answered.Content, "done");
  }
  // Each request sees what the one before it added: one assistant message plus one result per
  // call. That is 2, then 4, then 6, and after the reply with three calls 6 + 1 + 3 = 10.
  EXPECT_EQ(services.conversationSizes, (std::vector<std::size_t>{2, 4, 6, 10}));
  EXPECT_NE(printed().find("⏺ step {}"), std::string::npos) << printed();
}

TEST_F(TurnLoop, EightRequestsAtMostAndTheEighthsToolsStillRun) {
  services.tools["again"] = [](const toolContext&) { return toolFailure("not yet"); };
  // One reply more than the limit is queued. A ninth request would thus be answered normally and
  // show up in the count, instead of failing for want of a script entry.
  for (int i = 0; i < 9; ++i) services.replies.push_back(answer(calls({call("", "again")})));
  // Just the first reply reports usage. The footer must still show its 3 tokens after seven more
  // replies without any.
  services.replies.front() = answer([] {
    chatReply first = calls({call("", "again")});
    first.usage = Usage{1, 2, 3};
    return first;
  }());
  runTheTurn();
  EXPECT_EQ(services.requests, 8);
  EXPECT_EQ(services.ran.size(), 8u);
  // Requests are numbered from zero, so the eighth one gives its call the number 7.
  EXPECT_EQ(services.ran.back(), "call_7_0");
  EXPECT_EQ(conversation.back().Role, "tool") << "the eighth reply's results are kept";
  EXPECT_NE(printed().find("3 tokens"), std::string::npos) << "the footer follows: " << printed();
}

TEST_F(TurnLoop, AtTheLimitOneLineSaysSoAndWithoutItNothing) {
  services.tools["again"] = [](const toolContext&) { return toolSuccess("more"); };
  // Exactly eight replies, so the first turn uses up the script and the reply queued later belongs
  // to the second turn.
  for (int i = 0; i < 8; ++i) services.replies.push_back(answer(calls({call("", "again")})));
  runTheTurn();
  EXPECT_NE(printed().find("the turn stopped at its limit of 8 requests (\"turnRequests\" in the settings); the "
                           "results so far are kept, and your next message goes on from here"),
            std::string::npos)
      << printed();

  // The next message carries on after the results already there.
  conversation.append(makeMessage("user", "go on"));
  services.replies.push_back(answer(text("finished")));
  // The output of both turns gathers in one string, and the first turn's notice is in it.
  // Searching from this offset looks at the second turn alone.
  const std::size_t before = printed().size();
  runTheTurn();
  // The request must end with the last tool result of the stopped turn followed by the new
  // message, which shows that nothing was dropped or put in between.
  const std::vector<Message>& next = services.sent.back();
  ASSERT_GE(next.size(), 3u);
  EXPECT_EQ(next[next.size() - 2].Role, "tool");
  EXPECT_EQ(next.back().Content, "go on");
  EXPECT_EQ(printed().find("the turn stopped at its limit", before), std::string::npos) << printed();
}

TEST_F(TurnLoop, TheSettingsSetHowManyRequestsATurnMayMake) {
  services.tools["again"] = [](const toolContext&) { return toolSuccess("more"); };
  config = parseConfig(R"({"turnRequests": 20})");
  // Eleven replies with calls and a final text make twelve requests: above the default of 8, so
  // the setting must have taken effect, and below 20, so the turn ends by itself without the
  // notice.
  for (int i = 0; i < 11; ++i) services.replies.push_back(answer(calls({call("", "again")})));
  services.replies.push_back(answer(text("all twelve done")));
  runTheTurn();
  EXPECT_EQ(services.requests, 12);
  EXPECT_EQ(conversation.back().Content, "all twelve done");
  EXPECT_EQ(printed().find("the turn stopped at its limit"), std::string::npos) << printed();
}

// Values out of range are not clamped to the nearest bound: 0, -3 and 1001 all give the default 8,
// while 1 and 1000 are accepted. A fraction, a number written as a string, null and a number too
// large for a 32-bit int fall back in the same way.
TEST(TurnRequestLimit, AWholeNumberFromOneToAThousandOtherwiseEight) {
  const std::pair<const char*, int> cases[] = {
      {R"({})", 8},
      {R"({"turnRequests": 20})", 20},
      {R"({"turnRequests": 1})", 1},
      {R"({"turnRequests": 0})", 8},
      {R"({"turnRequests": -3})", 8},
      {R"({"turnRequests": 999})", 999},
      {R"({"turnRequests": 1000})", 1000},
      {R"({"turnRequests": 1001})", 8},
      {R"({"turnRequests": 2.5})", 8},
      {R"({"turnRequests": "20"})", 8},
      {R"({"turnRequests": null})", 8},
      {R"({"turnRequests": 99999999999})", 8},
  };
  for (const auto& [settings, limit] : cases) EXPECT_EQ(turnRequestLimit(parseConfig(settings)), limit) << settings;
}

TEST_F(TurnLoop, TheProjectContextGoesInFrontOfTheFirstUserMessageOfEveryRequest) {
  services.tools["step"] = [](const toolContext&) { return toolSuccess("done"); };
  services.replies.push_back(answer(calls({call("", "step")})));
  services.replies.push_back(answer(text("ok")));
  // Calls runTurn directly because the fixture's helper passes no project context. Two requests
  // are made so that the loop below can tell that the context is put in front once per request and
  // doesn't pile up: the second would otherwise carry it twice.
  runTurn(config, conversation, true,
          {services, reply, out, bench.turn, bench.hud, bench.desktop, bench.approval.prompt(), "/work/dir", nullptr,
           &window, "<session-context>here</session-context>\n\n"});
  ASSERT_EQ(services.sent.size(), 2u);
  for (const std::vector<Message>& request : services.sent) {
    EXPECT_EQ(request[0].Content, "prompt") << "the system prompt stays as it is";
    EXPECT_EQ(request[1].Content, "<session-context>here</session-context>\n\nhello");
  }
  EXPECT_EQ(conversation[1].Content, "hello") << "the conversation itself is unchanged";
}

TEST_F(TurnLoop, ToolsSeeTheApprovalFlagAndTheTurnsContext) {
  std::filesystem::path seenDir;
  services.tools["look"] = [&](const toolContext& context) {
    seenDir = context.workingDir;
    return toolSuccess("ok");
  };
  services.replies.push_back(answer(calls({call("", "look")})));
  services.replies.push_back(answer(text("fine")));
  // Runs with approval off, the opposite of the helper's default, so the recorded flag can't be
  // right by accident.
  runTheTurn(false);
  EXPECT_EQ(services.approvals, (std::vector<bool>{false}));
  EXPECT_EQ(seenDir, "/work/dir");
}

TEST_F(TurnLoop, AnErrorEndsTheTurnWithoutKeepingThePartialReply) {
  services.replies.push_back(answer(failure({netErrorKind::httpStatus, "Tolvo returned 500: boom", 500})));
  // An allowance is available here, so the missing "left" below shows that the footer was skipped
  // rather than left without a figure.
  services.account = usageResponse{.TotalLeft = 5};
  runTheTurn();
  EXPECT_EQ(roles(), (std::vector<std::string>{"system", "user"})) << "the user's message stays";
  EXPECT_NE(printed().find("⏺ Tolvo returned 500: boom"), std::string::npos) << printed();
  EXPECT_EQ(printed().find("left"), std::string::npos) << "no footer after an error";
  EXPECT_EQ(reply.events.back(), "end") << "the printer is finished";
}

TEST_F(TurnLoop, RunningOutOfMemoryEndsTheTurnAndRestoresTheConversation) {
  // Out of memory in the second request, after a call and its result were
  // added, and in a tool.
  const std::vector<std::function<void()>> faults{
      [this] {
        services.replies.push_back(answer(calls({call("c1", "list")})));
        // The return type is spelled out because the body just throws: a lambda deduced to return
        // void would not fit a function that returns a chatReply.
        services.replies.push_back([](const cancelContext&) -> chatReply { throw std::bad_alloc(); });
        services.tools["list"] = [](const toolContext&) { return toolSuccess("a.txt"); };
      },
      [this] {
        services.replies.push_back(answer(calls({call("c1", "list")})));
        services.tools["list"] = [](const toolContext&) -> toolResult { throw std::bad_alloc(); };
      },
  };
  for (const auto& fault : faults) {
    // The services and the output start afresh for each fault, so the checks below see one turn at
    // a time. The conversation is deliberately not reset: the second fault starts from what the
    // first turn restored. The bench isn't either, which is why closeCalls reaches 2 after the
    // loop.
    services = scriptedServices();
    out = stringSink();
    fault();
    runTheTurn();
    EXPECT_EQ(roles(), (std::vector<std::string>{"system", "user"}));
    EXPECT_NE(printed().find("not enough memory for this turn: it was ended, and the conversation is as it was "
                             "before it"),
              std::string::npos)
        << printed();
    EXPECT_FALSE(bench.turn.stopPending()) << "the turn's end ran";
  }
  EXPECT_EQ(bench.hud.closeCalls, 2) << "the overlay of each turn is closed";

  services.replies.push_back(answer(text("Fine again.")));
  runTheTurn();
  EXPECT_EQ(roles(), (std::vector<std::string>{"system", "user", "assistant"})) << "the next turn runs as usual";
}

TEST_F(TurnLoop, CtrlCWhileAReplyStreamsIsAStop) {
  services.replies.push_back([this](const cancelContext&) {
    bench.turn.stop(stopCause::interrupt);  // as the turn's Ctrl+C task would, with the cancellation below
    return failure(cancellationError());
  });
  services.account = usageResponse{.TotalLeft = 5};
  runTheTurn();
  // Compares the whole output: a stop prints its one line and neither the cancellation as an error
  // nor a footer, even though an allowance is set.
  EXPECT_EQ(printed(), "  stopped.\n");
  EXPECT_EQ(roles(), (std::vector<std::string>{"system", "user"}));
  EXPECT_FALSE(bench.turn.stopPending()) << "the end of the turn clears the flags";
}

TEST_F(TurnLoop, TheOverlaysBannerCancelsTheRequestInFlight) {
  services.replies.push_back([this](const cancelContext& context) {
    // Setting the flag doesn't cancel anything by itself. The turn has to notice it while this
    // reply is still blocking and cancel the context; the wait then ends early, and the 60 seconds
    // are just the bound after which the test gives up.
    bench.hud.stopPending = true;  // the banner is clicked while the reply streams
    if (!context.waitFor(60s)) ADD_FAILURE() << "the request was never cancelled";
    return failure(cancellationError());
  });
  runTheTurn();
  EXPECT_EQ(printed(), "  stopped from the Tolvo HUD.\n");
  EXPECT_FALSE(bench.turn.stopPending()) << "a fresh stop signal once the turn has ended";
  EXPECT_EQ(bench.hud.closeCalls, 1);
}

TEST_F(TurnLoop, AStopDuringAToolKeepsItsResultAndSkipsTheRest) {
  services.tools["command"] = [this](const toolContext&) {
    bench.turn.stop(stopCause::hud);
    return toolFailure("partial\n[stopped from the Tolvo HUD]");
  };
  // The first call stops the turn, so the second never runs and gets no tool message. The
  // assistant message still lists both, which leaves one call without a result in the
  // conversation.
  services.replies.push_back(answer(calls({call("a", "command"), call("b", "command")})));
  runTheTurn();
  EXPECT_EQ(services.ran, (std::vector<std::string>{"a"}));
  EXPECT_EQ(roles(), (std::vector<std::string>{"system", "user", "assistant", "tool"}));
  EXPECT_EQ(conversation[2].ToolCalls.size(), 2u) << "the assistant message keeps all its calls";
  // The stop line must be the very last thing printed, so no footer may follow it.
  EXPECT_TRUE(printed().ends_with("  stopped from the Tolvo HUD.\n")) << printed();
  EXPECT_EQ(services.requests, 1);
}

// A 1000 by 750 image that shows an 800 by 600 area of the screen starting at (100, 50), so it
// covers x 100 to 900 and y 50 to 650. The image point (500, 375) lies at x = 100 + 500*800/1000 =
// 500 and y = 50 + 375*600/750 = 350. The sizes differ on purpose, so that mixing up image and
// screen measures would show.
imageAttachment picture(std::string dataURL) {
  imageAttachment image;
  image.DataURL = std::move(dataURL);
  image.Width = 1000;
  image.Height = 750;
  image.MapX = 100;
  image.MapY = 50;
  image.MapW = 800;
  image.MapH = 600;
  return image;
}

TEST_F(TurnLoop, EveryImageAToolReturnsFollowsItsToolMessage) {
  const imageAttachment shot = picture("data:image/jpeg;base64,AAAA");
  services.tools["computer_screenshot"] = [&](const toolContext&) {
    return toolSuccessWith("Saved", {shot, screenshotNote(shot)});
  };
  services.tools["plot"] = [](const toolContext&) {
    // Attachments are added by hand here because one result is to carry two images, each with its
    // own caption.
    toolResult drawn = toolSuccess("two plots");
    drawn.attachments.push_back({picture("data:image/jpeg;base64,BBBB"), "the first plot"});
    drawn.attachments.push_back({picture("data:image/jpeg;base64,CCCC"), "the second plot"});
    return drawn;
  };
  services.tools["fails"] = [](const toolContext&) { return toolFailure("could not read it"); };
  services.replies.push_back(answer(calls({call("", "computer_screenshot")})));
  services.replies.push_back(answer(calls({call("", "plot"), call("", "fails")})));
  services.replies.push_back(answer(text("I see them.")));
  runTheTurn();

  // Each image becomes a user message of its own right after the result it came with, before the
  // result of the next call. The two plots are therefore at 7 and 8 and the failed call's result
  // at 9; a failure without attachments adds nothing more.
  EXPECT_EQ(roles(), (std::vector<std::string>{"system", "user", "assistant", "tool", "user", "assistant", "tool",
                                               "user", "user", "tool", "assistant"}));
  const Message& image = conversation[4];
  EXPECT_EQ(image.Images, (std::vector<std::string>{"data:image/jpeg;base64,AAAA"}));
  EXPECT_NE(image.Content.find("covers screen x 100..900, y 50..650"), std::string::npos) << image.Content;
  EXPECT_NE(image.Content.find("x = 100 + ix*800/1000 and y = 50 + iy*600/750"), std::string::npos);
  EXPECT_EQ(conversation[7].Content, "the first plot");
  EXPECT_EQ(conversation[7].Images, (std::vector<std::string>{"data:image/jpeg;base64,BBBB"}));
  EXPECT_EQ(conversation[8].Content, "the second plot");
  EXPECT_EQ(conversation[9].ToolCallID, "call_1_1") << "the next call's message follows the images";
}

TEST_F(TurnLoop, AStopAfterAToolDropsItsImages) {
  services.tools["plot"] = [this](const toolContext&) {
    bench.turn.stop(stopCause::interrupt);
    return toolSuccessWith("drawn", {picture("data:image/jpeg;base64,BBBB"), "the plot"});
  };
  services.replies.push_back(answer(calls({call("", "plot")})));
  runTheTurn();
  // The result of the tool that stopped the turn is kept, but no user message with the plot comes
  // after it, unlike in the test above.
  EXPECT_EQ(roles(), (std::vector<std::string>{"system", "user", "assistant", "tool"}));
}

// The turn's service is the real chat client against the mock service; the
// tools are scripted.
class serviceWithScriptedTools final : public turnServices {
 public:
  std::map<std::string, std::function<toolResult()>> tools;

  chatReply streamReply(const cancelContext& context, const Config& config, const std::vector<Message>& conversation,
                        const std::vector<json::Value>& toolList, replySink& sink) override {
    return streamChat(context, config, conversation, toolList, sink);
  }
  // No tools are offered to the service. The mock service answers from its queue, so it can still
  // ask for a tool, and runTool below looks it up by name.
  std::vector<json::Value> toolsFor(const Config&) override { return {}; }
  toolResult runTool(const Config&, const ToolCall& toolCall, const toolContext&) override {
    const auto tool = tools.find(toolCall.Function.Name);
    // Unlike scriptedServices, a missing tool is no test failure here but an ordinary failed
    // result, which the turn sends back to the service.
    if (tool == tools.end()) return toolFailure("unknown tool: " + toolCall.Function.Name);
    return tool->second();
  }
  std::optional<usageResponse> allowance(const Config&) override { return std::nullopt; }
};

TEST(TurnLoopAgainstTheService, AnImageFromAnyToolTravelsInTheNextRequest) {
  setColourEnabled(false);
  test::mockService service;
  // Replies are queued in the order the turn will fetch them: first the call to the tool, then the
  // text that ends the turn.
  service.queueChat(test::eventStream({test::chunk::toolCall(0, "c1", "draw_chart", "{}")}));
  service.queueChat(test::textReply("A fine chart."));
  serviceWithScriptedTools services;
  services.tools["draw_chart"] = [] {
    return toolSuccessWith("chart drawn", {picture("data:image/jpeg;base64,Q0hBUlQ="), "The chart you drew."});
  };
  Config config = defaultConfig();
  config.BaseURL = service.baseURL();
  config.APIKey = "test-key";
  config.Model = "tolvo-small";
  conversationLog conversation{std::vector<Message>{makeMessage("system", "prompt"), makeMessage("user", "chart")}};
  recordingReply reply;
  stringSink out;
  test::ToolBench bench;
  runTurn(config, conversation, false,
          {services, reply, out, bench.turn, bench.hud, bench.desktop, bench.approval.prompt(), "/work/dir"});

  // Requests are counted from zero, so index 1 is the one sent after the tool ran, and it must
  // already carry the image.
  const std::vector<json::Value> second = test::chatMessages(service, 1);
  ASSERT_EQ(second.size(), 5u) << out.text();  // system, user, assistant, tool, the image
  ASSERT_NE(test::member(second[3], "content"), nullptr);
  EXPECT_EQ(test::member(second[3], "content")->asString(), "chart drawn");
  ASSERT_NE(test::member(second[4], "role"), nullptr);
  EXPECT_EQ(test::member(second[4], "role")->asString(), "user");
  // The message is compared as JSON text, so the expected pieces below have their keys in the
  // order toJson writes them. The caption and the image are two parts of the same user message.
  const std::string image = json::toJson(second[4]);
  EXPECT_NE(image.find(R"({"text":"The chart you drew.","type":"text"})"), std::string::npos) << image;
  EXPECT_NE(image.find(R"({"image_url":{"url":"data:image/jpeg;base64,Q0hBUlQ="},"type":"image_url"})"),
            std::string::npos)
      << image;
}

// A history of six exchanges, each with a long file read and a long answer,
// then the message that starts this turn.
class TurnCompaction : public TurnLoop {
 protected:
  // Runs after the TurnLoop constructor and replaces its short conversation. The history has 1
  // system message, 6 exchanges of 4 messages and the final user message, 26 in all, which is the
  // number the condensing notice starts from. The bulk is in the 12,000 characters of each tool
  // result and the 3,000 of each answer.
  TurnCompaction() {
    std::vector<Message> history{makeMessage("system", "prompt")};
    for (int i = 0; i < 6; ++i) {
      const std::string n = std::to_string(i);
      history.push_back(makeMessage("user", "task " + n));
      Message asks = makeMessage("assistant", "");
      asks.ToolCalls.push_back(call("read_" + n, "read_file", R"({"path":"file)" + n + R"(.txt"})"));
      history.push_back(asks);
      Message result = makeMessage("tool", "first line of file " + n + "\n" + std::string(12'000, 'x'));
      result.ToolCallID = "read_" + n;
      result.Name = "read_file";
      history.push_back(result);
      history.push_back(makeMessage("assistant", "read file " + n + ". " + std::string(3000, 'y')));
    }
    history.push_back(makeMessage("user", "and now?"));
    conversation.replace(history);
    before = history;
  }
  // Builds a refusal that has both forms of the limit: the error text a user would read and the
  // overflow value with the window as a number, always in agreement.
  static chatReply overflow(std::int64_t window) {
    chatReply refused = failure(
        {netErrorKind::httpStatus,
         "Tolvo returned 400: This model's maximum context length is " + std::to_string(window) + " tokens.", 400});
    refused.overflow = contextOverflow{window};
    return refused;
  }
  // Each tool result answers a call of the reply before it, and the system
  // message is first.
  static void expectSendable(const std::vector<Message>& sent) {
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front().Role, "system");
    for (std::size_t i = 0; i < sent.size(); ++i) {
      if (sent[i].Role != "tool") continue;
      std::size_t asked = i;
      while (asked > 0 && sent[asked].Role != "assistant") --asked;
      bool found = false;
      for (const ToolCall& made : sent[asked].ToolCalls) found = found || made.ID == sent[i].ToolCallID;
      EXPECT_TRUE(found) << "message " << i << " answers " << sent[i].ToolCallID;
    }
  }
  // A summary request is told apart by its shape: exactly two messages, the first beginning with
  // the summary instructions. at() throws for a request that was never made, so check the number
  // of requests first.
  bool isSummaryRequest(std::size_t request) const {
    const auto& carried = services.sent.at(request);
    return carried.size() == 2 && carried[0].Content.find("You condense the earlier part") == 0;
  }
  std::vector<Message> before;
};

TEST_F(TurnCompaction, ARefusalCondensesAndTheSameRequestGoesOnceMore) {
  // The script follows the three requests in order: the refusal, the summary, and the original
  // request again with the condensed conversation.
  services.replies.push_back(answer(overflow(4000)));
  services.replies.push_back(answer(text("Goals: read six files.")));
  services.replies.push_back(answer(text("All read.", 40)));
  runTheTurn();

  ASSERT_EQ(services.requests, 3);
  EXPECT_TRUE(isSummaryRequest(1));
  expectSendable(services.sent[2]);
  EXPECT_LT(services.sent[2].size(), before.size());
  EXPECT_EQ(services.sent[2].back().Content, "and now?");
  EXPECT_EQ(window.budget().window(), 4000) << "the window is learned from the refusal";
  EXPECT_EQ(conversation.back().Content, "All read.");
  // The summary sits directly after the system message, in the place of the older exchanges, and
  // stays in the conversation after the turn.
  EXPECT_NE(conversation[1].Content.find("Goals: read six files."), std::string::npos);
  EXPECT_NE(printed().find("  context condensed: 26 → "), std::string::npos) << printed();
  EXPECT_NE(printed().find("older messages summarised"), std::string::npos) << printed();
  EXPECT_EQ(printed().find("⏺ Tolvo returned 400"), std::string::npos) << "no error is shown: " << printed();
  EXPECT_NE(printed().find("40 tokens"), std::string::npos) << "the turn ends with its footer: " << printed();
}

TEST_F(TurnCompaction, AStopDuringTheSummaryLeavesTheConversationAsItWas) {
  services.replies.push_back(answer(overflow(4000)));
  services.replies.push_back([&](const cancelContext& context) {
    // The stop comes from inside the summary request, so its context must report the cancellation
    // at once. After it the refused request must not be sent again, hence the count of 2 below.
    bench.turn.stop(stopCause::interrupt);
    EXPECT_TRUE(context.cancelled()) << "the summary request runs under the turn's stop signal";
    return failure(cancellationError());
  });
  runTheTurn();

  EXPECT_EQ(services.requests, 2);
  ASSERT_EQ(conversation.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(conversation[i].Content, before[i].Content) << i;
  EXPECT_NE(printed().find("  stopped."), std::string::npos) << printed();
  EXPECT_EQ(printed().find("condensed"), std::string::npos) << printed();
}

TEST_F(TurnCompaction, AFailedSummaryDropsTheOldestExchangesAndSaysSo) {
  services.replies.push_back(answer(overflow(4000)));
  services.replies.push_back(answer(failure({netErrorKind::httpStatus, "Tolvo returned 503: busy", 503})));
  services.replies.push_back(answer(text("Carrying on.")));
  runTheTurn();

  ASSERT_EQ(services.requests, 3);
  expectSendable(services.sent[2]);
  // The message after the system prompt is a user message, so the history was cut at the start of
  // an exchange and not in the middle of one.
  EXPECT_EQ(services.sent[2][1].Role, "user");
  EXPECT_NE(printed().find("the summary failed (Tolvo returned 503: busy), so the oldest "), std::string::npos)
      << printed();
  EXPECT_EQ(conversation.back().Content, "Carrying on.");
}

TEST_F(TurnCompaction, ASecondRefusalOfTheSameRequestIsShown) {
  services.replies.push_back(answer(overflow(4000)));
  services.replies.push_back(answer(text("summary")));
  services.replies.push_back(answer(overflow(4000)));
  runTheTurn();
  // The refusal, one summary and one retry. A second refusal starts no further round of
  // condensing, which keeps a request that can't be made to fit from looping; the error is shown
  // instead.
  EXPECT_EQ(services.requests, 3);
  EXPECT_NE(printed().find("⏺ Tolvo returned 400: This model's maximum context length is 4000 tokens."),
            std::string::npos)
      << printed();
}

TEST_F(TurnCompaction, AKnownWindowNearlyFullCondensesBeforeSending) {
  window.know(parseConfig(R"({"contextWindow": 40000})"));  // the history estimates at about 26,000: below 85% of it
  services.replies.push_back(answer(text("Looked.")));
  runTheTurn();
  EXPECT_EQ(services.requests, 1);
  EXPECT_EQ(printed().find("condensed"), std::string::npos) << "nothing to condense yet: " << printed();

  // 85% of 25,000 is 21,250, which the estimate of about 26,000 exceeds, while the earlier window
  // allowed 34,000. The same history is thus condensed in this turn and was left alone in the one
  // before.
  window.know(parseConfig(R"({"contextWindow": 25000})"));  // now past 85%
  conversation.append(makeMessage("user", "again"));
  services.replies.push_back(answer(text("Looked again.")));
  runTheTurn();
  // The count covers both turns, one request each. A summary would have been a third request, and
  // one without a script entry.
  ASSERT_EQ(services.requests, 2) << "the older tool results are enough, without a summary";
  expectSendable(services.sent[1]);
  EXPECT_LE(estimateTokens(services.sent[1]), 25'000 * 85 / 100);
  EXPECT_EQ(services.sent[1].back().Content, "again");
  EXPECT_NE(printed().find("  context condensed: "), std::string::npos) << printed();
  EXPECT_NE(printed().find(" tool result"), std::string::npos) << printed();
}

// A thinking model through DeepSeek's API, which refuses a request whose
// current turn's replies with tool calls lack their reasoning_content.
class TurnThinking : public ::testing::Test {
 protected:
  // The mock service is told to insist on the thinking before any request is made, so a turn that
  // leaves it out gets refused instead of passing unnoticed. Both tools return fixed texts that
  // the tests can find again in the requests.
  TurnThinking() {
    setColourEnabled(false);
    service.requireThinkingBack();
    config.BaseURL = service.baseURL();
    config.APIKey = "test-key";
    config.Model = "deepseek";
    services.tools["read_file"] = [] { return toolSuccess("contents"); };
    services.tools["list_files"] = [] { return toolSuccess("a.txt"); };
  }
  void runTheTurn() {
    runTurn(config, conversation, false,
            {services, reply, out, bench.turn, bench.hud, bench.desktop, bench.approval.prompt(), "/work/dir"});
  }
  // The "reasoning_content" of each reply request `index` carried, "-" for
  // a reply without it.
  std::vector<std::string> thinkingSent(std::size_t index) const {
    std::vector<std::string> carried;
    for (const json::Value& message : test::chatMessages(service, index)) {
      if (test::member(message, "role")->asString() != "assistant") continue;
      const json::Value* thinking = test::member(message, "reasoning_content");
      carried.push_back(thinking ? thinking->asString() : "-");
    }
    return carried;
  }

  test::mockService service;
  serviceWithScriptedTools services;
  Config config = defaultConfig();
  // Holds nothing but the system prompt, so each test has to append its own user message before it
  // runs the turn.
  conversationLog conversation{std::vector<Message>{makeMessage("system", "prompt")}};
  recordingReply reply;
  stringSink out;
  test::ToolBench bench;
};

TEST_F(TurnThinking, AToolTurnOfFourRequestsGivesBackExactlyTheCurrentTurnsThinking) {
  // A reply from a finished turn that does have thinking stored. It appears as "-" in all four
  // requests below, which shows that older thinking is held back when the request is built.
  Message earlier = makeMessage("assistant", "Earlier.");
  earlier.Reasoning = "an older turn's thoughts";
  earlier.ReasoningField = "reasoning_content";
  conversation.append(makeMessage("user", "first"));
  conversation.append(earlier);
  conversation.append(makeMessage("user", "second"));
  using test::thinkingServer;
  for (const char* n : {"1", "2", "3"}) {
    service.queueChat(test::thinkingReply(thinkingServer::deepSeek, std::string("thought ") + n, "",
                                          {test::chunk::toolCall(0, std::string("c") + n, "read_file", "{}")}));
  }
  service.queueChat(test::thinkingReply(thinkingServer::deepSeek, "thought 4", "All done."));
  runTheTurn();

  ASSERT_EQ(service.requests().size(), 4u) << out.text();
  EXPECT_EQ(out.text().find("✗"), std::string::npos) << out.text();
  using list = std::vector<std::string>;
  // The list grows by one with each request, since a reply's thinking is sent from the next
  // request on. The fourth thought belongs to the final answer, so no request carries it and it is
  // checked in the conversation instead.
  EXPECT_EQ(thinkingSent(0), (list{"-"}));
  EXPECT_EQ(thinkingSent(1), (list{"-", "thought 1"}));
  EXPECT_EQ(thinkingSent(2), (list{"-", "thought 1", "thought 2"}));
  EXPECT_EQ(thinkingSent(3), (list{"-", "thought 1", "thought 2", "thought 3"}));
  const Message& last = conversation.messages().back();
  EXPECT_EQ(last.Content, "All done.");
  EXPECT_EQ(last.Reasoning, "thought 4");
  EXPECT_EQ(last.ReasoningField, "reasoning_content");
  EXPECT_EQ(last.ReasoningTokens, 7);
}

TEST_F(TurnThinking, SeveralCallsAtIndexZeroWithTheirOwnIdsAreEachAnswered) {
  conversation.append(makeMessage("user", "look around"));
  // Both pieces claim index 0 but have different ids. Pieces of a streamed call are normally
  // joined by their index, so the differing id has to be what keeps these two apart; merged, they
  // would leave one call and one result.
  service.queueChat(test::eventStream(
      {test::chunk::toolCall(0, "a", "read_file", "{}"), test::chunk::toolCall(0, "b", "list_files", "{}")}));
  service.queueChat(test::textReply("Seen."));
  runTheTurn();

  const std::vector<json::Value> second = test::chatMessages(service, 1);
  ASSERT_EQ(second.size(), 5u) << out.text();  // system, user, the reply, two tool results
  EXPECT_EQ(test::member(second[2], "tool_calls")->items().size(), 2u);
  EXPECT_EQ(test::member(second[3], "tool_call_id")->asString(), "a");
  EXPECT_EQ(test::member(second[3], "content")->asString(), "contents");
  EXPECT_EQ(test::member(second[4], "tool_call_id")->asString(), "b");
  EXPECT_EQ(test::member(second[4], "content")->asString(), "a.txt");
}

}  // namespace
}  // namespace tolvo
