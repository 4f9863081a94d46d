// The interactive agent as a user meets it: the real binary in a terminal,
// talking to a scripted service on 127.0.0.1.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/agent_session.h"
#include "support/json_tree.h"
#include "support/mock_service.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "util/json_value.h"

namespace tolvo {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The messages array of a recorded chat request.
std::vector<json::Value> messagesOf(const test::receivedRequest& request) {
  const json::Value body = test::parseJson(request.body);
  // A request without the array gives an empty list, so the size checks in the tests report it.
  const json::Value* messages = test::member(body, "messages");
  return messages ? messages->items() : std::vector<json::Value>{};
}

// Gives an empty string both for a missing field and for one that is not a string, such as null; a
// test cannot tell these from an empty text.
std::string field(const json::Value& message, const char* name) {
  const json::Value* value = test::member(message, name);
  return value && value->kind() == json::Value::Kind::String ? value->asString() : "";
}

// What the user typed: a message's text without the session context in
// front of the first one.
std::string typed(const json::Value& message) {
  const std::string content = field(message, "content");
  return content.substr(test::sessionContextOf(content).size());
}

// The mock also records requests for the model list and the allowance. With those filtered out,
// index 0 is the first request to the model and index 1 the one after its first reply.
std::vector<test::receivedRequest> chatRequests(const test::mockService& service) {
  std::vector<test::receivedRequest> chats;
  for (auto& request : service.requests())
    if (request.path.ends_with("/chat/completions")) chats.push_back(request);
  return chats;
}

// Each test gets its own home, working directory and service. The service is a member, so it
// outlives the session a test holds in a local variable. Chat replies are handed out in the order
// they were queued, so they have to be queued before the line that needs them is typed.
class Session : public ::testing::Test {
 protected:
  test::TempDir home;
  test::TempDir work;
  test::mockService service;

  // Variables in extra are passed on for this run. The tests look at the header directly after
  // this call.
  std::unique_ptr<test::PtySession> start(const std::map<std::string, std::optional<std::string>>& extra = {}) {
    return test::startAgent(home.str(), work.str(), service, extra);
  }
};

TEST_F(Session, AnswersAQuestionWithARenderedReplyAndTheFooter) {
  service.queueChat(test::textReply("# Title\n\nSome **bold** text."));
  auto session = start();
  EXPECT_NE(session->output().find("tolvo-large"), std::string::npos) << "the first listed model is chosen";
  test::say(*session, "hello there");
  const std::string& screen = session->output();
  EXPECT_NE(screen.find("Title"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Some bold text."), std::string::npos) << screen;
  EXPECT_EQ(screen.find("**"), std::string::npos) << "Markdown is rendered, not shown";

  const auto chats = chatRequests(service);
  ASSERT_EQ(chats.size(), 1u);
  const auto messages = messagesOf(chats[0]);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(field(messages[0], "role"), "system");
  EXPECT_NE(test::sessionContextOf(field(messages[1], "content")), "") << "the session context comes first";
  EXPECT_EQ(typed(messages[1]), "hello there");
  EXPECT_EQ(chats[0].header("Authorization"), "Bearer tv_test_key");

  session->type("\x04");  // end of input
  EXPECT_EQ(session->waitExit(), 0);
}

TEST_F(Session, RunsToolsAndSendsTheirResultsWithTheCallIds) {
  work.write("notes.txt", "first line\nsecond line\n");
  // The call comes with an empty id on purpose, so the program has to make one up: the first
  // request and the first position give call_0_0.
  service.queueChat(
      test::eventStream({test::chunk::content("Let me look."), test::chunk::toolCall(0, "", "list_files", "{}")}));
  service.queueChat(test::eventStream({test::chunk::toolCall(0, "read-1", "read_file", R"({"path":"notes.txt"})")}));
  service.queueChat(test::textReply("The file has two lines."));
  auto session = start();
  test::say(*session, "what is in notes.txt?");
  const std::string& screen = session->output();
  EXPECT_NE(screen.find("list_files"), std::string::npos) << screen;
  EXPECT_NE(screen.find("read_file"), std::string::npos) << screen;
  EXPECT_NE(screen.find("The file has two lines."), std::string::npos) << screen;

  const auto chats = chatRequests(service);
  ASSERT_EQ(chats.size(), 3u);
  const auto second = messagesOf(chats[1]);
  ASSERT_EQ(second.size(), 4u);  // system, user, assistant, tool
  EXPECT_EQ(field(second[2], "role"), "assistant");
  EXPECT_EQ(field(second[3], "role"), "tool");
  EXPECT_EQ(field(second[3], "tool_call_id"), "call_0_0") << "a call without an id gets call_<request>_<position>";
  EXPECT_EQ(field(second[3], "name"), "list_files");
  EXPECT_NE(field(second[3], "content").find("notes.txt"), std::string::npos);
  const auto third = messagesOf(chats[2]);
  // The four messages of the second request plus the next assistant message and its tool result.
  // Each request repeats the whole history.
  ASSERT_EQ(third.size(), 6u);
  // An id sent by the service is kept as it is.
  EXPECT_EQ(field(third[5], "tool_call_id"), "read-1");
  EXPECT_NE(field(third[5], "content").find("second line"), std::string::npos);
}

TEST_F(Session, AWriteNeedsTheUsersYes) {
  // Both calls name the same file but carry different content, so the text found at the end tells
  // which of the two was carried out.
  service.queueChat(
      test::eventStream({test::chunk::toolCall(0, "w1", "write_file", R"({"path":"a.txt","content":"no"})")}));
  service.queueChat(test::textReply("Declined, fine."));
  service.queueChat(
      test::eventStream({test::chunk::toolCall(0, "w2", "write_file", R"({"path":"a.txt","content":"yes"})")}));
  service.queueChat(test::textReply("Written."));
  auto session = start();
  session->type("write it\r");
  ASSERT_TRUE(session->waitFor("[y/N]")) << session->output();
  session->type("n\r");
  // A prompt at the start of a new line marks the end of the turn. By then the request with the
  // refusal has been recorded and can be examined.
  ASSERT_TRUE(session->waitFor("\r\n> ", 15s)) << session->output();
  EXPECT_FALSE(fs::exists(work.path() / "a.txt"));
  // Index 1 is the request sent after the refusal. Its last message is the tool result, which
  // tells the model that the user declined.
  const auto afterNo = messagesOf(chatRequests(service).at(1));
  EXPECT_EQ(field(afterNo.back(), "role"), "tool");
  EXPECT_NE(field(afterNo.back(), "content").find("declined"), std::string::npos) << field(afterNo.back(), "content");

  session->type("write it again\r");
  ASSERT_TRUE(session->waitFor("[y/N]")) << session->output();
  session->type("y\r");
  ASSERT_TRUE(session->waitFor("\r\n> ", 15s)) << session->output();
  EXPECT_EQ(work.read("a.txt"), "yes");
}

TEST_F(Session, AnApprovedCommandRunsAndItsOutputReachesTheModel) {
  service.queueChat(
      test::eventStream({test::chunk::toolCall(0, "c1", "run_command", R"({"command":"echo from-the-shell"})")}));
  service.queueChat(test::textReply("Done."));
  auto session = start();
  session->type("run it\r");
  ASSERT_TRUE(session->waitFor("[y/N]")) << session->output();
  session->type("yes\r");
  ASSERT_TRUE(session->waitFor("\r\n> ", 15s)) << session->output();
  // The first request led to the call; the second carries the result, so the output of the command
  // has to be in its last message.
  const auto messages = messagesOf(chatRequests(service).at(1));
  EXPECT_NE(field(messages.back(), "content").find("from-the-shell"), std::string::npos);
}

TEST_F(Session, CtrlCWhileAReplyStreamsStopsTheTurnButNotTheSession) {
  test::mockReply stalled = test::eventStream({test::chunk::content("partial answer\n\n")});
  stalled.end = test::mockReply::ending::stall;
  service.queueChat(stalled);
  service.queueChat(test::textReply("Fresh answer."));
  auto session = start();
  session->type("start\r");
  ASSERT_TRUE(session->waitFor("partial answer")) << session->output();
  session->interrupt();
  ASSERT_TRUE(session->waitFor("  stopped.")) << session->output();
  ASSERT_TRUE(session->waitFor("> ")) << session->output();
  EXPECT_EQ(session->output().find("tokens"), std::string::npos) << "no footer after a stop";

  test::say(*session, "next");
  const auto messages = messagesOf(chatRequests(service).at(1));
  ASSERT_EQ(messages.size(), 3u) << "the partial reply is not kept";
  EXPECT_EQ(typed(messages[1]), "start");
  EXPECT_EQ(field(messages[2], "content"), "next");

  session->interrupt();  // at the prompt Ctrl+C ends the program as the console does
  EXPECT_EQ(session->waitExit(), -1);
}

TEST_F(Session, AStreamThatFallsSilentEndsTheTurnWithAnErrorAndTheSessionGoesOn) {
  // A limit of two seconds keeps the test short. It must be written before the start, and the
  // error text below repeats the number.
  home.write(".tolvo/config.json", R"({"streamIdleSeconds": 2})");
  test::mockReply silent = test::eventStream({test::chunk::content("half a thought\n\n")});
  silent.pieces.pop_back();  // no [DONE]
  // The connection stays busy with pings, which are not part of the reply. The limit therefore has
  // to count the time since the last piece of the reply and not since the last byte.
  silent.end = test::mockReply::ending::pings;
  service.queueChat(silent);
  service.queueChat(test::textReply("Whole answer."));
  auto session = start();
  session->type("think\r");
  ASSERT_TRUE(session->waitFor("half a thought")) << session->output();
  ASSERT_TRUE(session->waitFor("Tolvo sent nothing of the reply for 2 seconds", 60s)) << session->output();
  ASSERT_TRUE(session->waitFor("\r\n> ", 15s)) << session->output();
  test::say(*session, "again");
  EXPECT_NE(session->output().find("Whole answer."), std::string::npos) << session->output();
}

TEST_F(Session, ASecondCtrlCInTheSameTurnDoesNotEndTheProgram) {
  // The footer's allowance request is held unanswered, so the turn is still on
  // when both presses arrive, however late the terminal delivers them; it
  // gives up on the allowance after its own 8 s.
  test::mockReply held = test::answer(200, "{}");
  held.stallBeforeAnswer = true;
  service.serve("GET", "/usage", held);
  service.queueChat(test::textReply("Thinking done."));
  service.queueChat(test::textReply("Still here."));
  auto session = start();
  // Counts the allowance requests recorded so far, so that the test can wait for a new one.
  const auto usageRequests = [this] {
    std::size_t count = 0;
    for (const auto& request : service.requests()) count += request.path.ends_with("/usage") ? 1 : 0;
    return count;
  };
  // Taken after the start, since requests may already have been made by then. The wait below needs
  // a count above this one, which shows that the reply is finished and the footer is now waiting.
  const std::size_t before = usageRequests();
  session->type("start\r");
  ASSERT_TRUE(test::waitUntil([&] { return usageRequests() > before; }, 30s)) << session->output();
  // Both presses go out in one write, so the second follows with no pause in which the turn could
  // end.
  session->type("\x03\x03");
  // The long limit leaves room for the 8 seconds the footer may wait for the allowance.
  ASSERT_TRUE(session->waitFor("\r\n> ", 60s)) << session->output();
  service.releaseStalls();
  test::say(*session, "are you there?");
  EXPECT_NE(session->output().find("Still here."), std::string::npos) << session->output();
}

TEST_F(Session, CtrlCDuringAnApprovalRefusesAndSkipsTheRemainingCalls) {
  // One reply with two calls, at positions 0 and 1. The interrupt comes at the question for the
  // first, so the second must not be asked about or run.
  service.queueChat(
      test::eventStream({test::chunk::toolCall(0, "w1", "write_file", R"({"path":"x.txt","content":"1"})"),
                         test::chunk::toolCall(1, "w2", "write_file", R"({"path":"y.txt","content":"2"})")}));
  service.queueChat(test::textReply("ok"));
  auto session = start();
  session->type("write two files\r");
  ASSERT_TRUE(session->waitFor("[y/N]")) << session->output();
  session->interrupt();
  ASSERT_TRUE(session->waitFor("  stopped.")) << session->output();
  ASSERT_TRUE(session->waitFor("> ")) << session->output();
  EXPECT_FALSE(fs::exists(work.path() / "x.txt"));
  test::say(*session, "next");
  const auto messages = messagesOf(chatRequests(service).at(1));
  // system, user, assistant (two calls), one tool message, the new user line
  ASSERT_EQ(messages.size(), 5u);
  // The refused call gets a tool message; the skipped one gets none, as the user's next line
  // follows directly.
  EXPECT_EQ(field(messages[3], "tool_call_id"), "w1");
  EXPECT_EQ(field(messages[4], "role"), "user");
}

TEST_F(Session, EightToolRepliesInARowMakeEightRequestsThenTheFooter) {
  // Nine replies are queued for a limit of eight requests, so a turn that went one too far would
  // find an answer and show up as a ninth request.
  for (int i = 0; i < 9; ++i)
    service.queueChat(
        test::eventStream({test::chunk::toolCall(0, "", "list_files", "{}"), test::chunk::usage(10, 5, 15)}));
  auto session = start();
  test::say(*session, "loop");
  EXPECT_EQ(chatRequests(service).size(), 8u);
  // The footer is looked for by 15, the last number in one usage chunk. A sum over the eight
  // requests would be 120.
  EXPECT_NE(session->output().find("15"), std::string::npos) << session->output();
  const auto last = messagesOf(chatRequests(service).at(7));
  // The last request has index 7 and ends with the result of the call from the request before it,
  // hence the 6 in call_6_0.
  EXPECT_EQ(field(last.back(), "tool_call_id"), "call_6_0");
}

TEST_F(Session, AServiceErrorEndsTheTurnAndTheConversationGoesOn) {
  service.queueChat(test::answer(500, R"({"error":{"message":"the model fell over"}})"));
  service.queueChat(test::textReply("Better now."));
  auto session = start();
  test::say(*session, "first");
  EXPECT_NE(session->output().find("the model fell over"), std::string::npos) << session->output();
  test::say(*session, "second");
  const auto messages = messagesOf(chatRequests(service).at(1));
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(typed(messages[1]), "first");
  EXPECT_EQ(field(messages[2], "content"), "second");
}

TEST_F(Session, AnOversizedReplyEndsItsTurnAndTheConversationKeepsWhatItHeld) {
  service.queueChat(test::textReply("First answer."));
  // The first piece opens the content string of the call and leaves it open. The nine pieces after
  // it have no id or name and belong to the call by their position 0. With 1 << 20 bytes each they
  // add 9 MiB, which is more than the 8 MiB one call may have.
  std::vector<std::string> flood{test::chunk::toolCall(0, "w1", "write_file", R"({"path":"big.txt","content":")")};
  for (int i = 0; i < 9; ++i) flood.push_back(test::chunk::toolCall(0, "", "", std::string(1 << 20, 'x')));
  service.queueChat(test::eventStream(flood));
  service.queueChat(test::textReply("Still here."));
  auto session = start();
  test::say(*session, "first");
  test::say(*session, "second");
  EXPECT_NE(session->output().find("one tool call is larger than 8 MiB"), std::string::npos) << session->output();
  test::say(*session, "third");
  EXPECT_NE(session->output().find("Still here."), std::string::npos) << session->output();
  EXPECT_FALSE(fs::exists(work.path() / "big.txt"));

  // The oversized reply answered request 1, so the third line is in request 2.
  const auto messages = messagesOf(chatRequests(service).at(2));
  ASSERT_EQ(messages.size(), 5u) << "system, first, its answer, second, third: nothing of the oversized reply";
  EXPECT_EQ(field(messages[2], "content"), "First answer.");
  EXPECT_EQ(field(messages[3], "content"), "second");
  EXPECT_EQ(field(messages[4], "content"), "third");
}

TEST_F(Session, EndOfInputPrintsAnEmptyLineButQuitDoesNot) {
  {
    // Each session has its own block, so the first is gone before the second starts on the same
    // home.
    auto session = start();
    session->type("\x04");
    EXPECT_EQ(session->waitExit(), 0);
    // Ctrl+D leaves the cursor behind the prompt, so the program ends the line itself.
    EXPECT_TRUE(session->output().ends_with("> \r\n")) << session->output();
  }
  {
    auto session = start();
    session->type("/quit\r");
    EXPECT_EQ(session->waitExit(), 0);
    // Here the Enter typed after the command has already ended the line, and a further one would
    // leave a gap.
    EXPECT_TRUE(session->output().ends_with("/quit\r\n")) << session->output();
  }
}

TEST_F(Session, HeaderSaysAutoWhenTheModelListFails) {
  // Replaced before the start because the program asks for the list while starting.
  service.serve("GET", "/models", test::answer(503, "down"));
  service.queueChat(test::textReply("hi"));
  auto session = start();
  EXPECT_NE(session->output().find("auto"), std::string::npos) << session->output();
  test::say(*session, "hello");
  const json::Value body = test::parseJson(chatRequests(service).at(0).body);
  ASSERT_TRUE(test::member(body, "model"));
  // The word in the header is also what is sent as the model, so the choice is left to the
  // service.
  EXPECT_EQ(test::member(body, "model")->asString(), "auto");
}

}  // namespace
}  // namespace tolvo
