// A thinking model's thoughts through the real binary in a terminal: shown
// while they stream and folded to one line once the answer begins, one line
// only when the settings say so, kept across -resume and given back there,
// and never printed by the one-shot run.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/json_tree.h"
#include "support/mock_service.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/styled_text.h"
#include "support/temp_dir.h"
#include "support/terminal_screen.h"

namespace tolvo {
namespace {
namespace chunk = test::chunk;
using namespace std::chrono_literals;

// One width for COLUMNS, the pseudo-terminal and the replayed screen, so that lines wrap at the
// same place in all three.
constexpr unsigned short thinkingColumns = 80;
// The prompt after a turn.
const std::string nextPrompt = "\r\n" + test::colourPrompt;

// Each test queues its replies on the mock service before it asks, then reads either the collected
// output, which keeps text that was erased later, or a replayed screen, which shows what is left.
// Held replies wait for releaseStalls(), which lets a test look at the moment between the thinking
// and the answer.
class ThinkingInATerminal : public ::testing::Test {
 protected:
  test::TempDir home;
  test::TempDir work;
  test::mockService service;

  // Returns without waiting, which suits a run that shows no prompt; started() waits for one.
  std::unique_ptr<test::PtySession> start(std::vector<std::string> args = {}) {
    test::PtyOptions options;
    options.args = std::move(args);
    options.env = test::serviceEnv(home.str(), service.baseURL());
    options.env["COLUMNS"] = std::to_string(thinkingColumns);
    options.env["TOLVO_MODEL"] = "tolvo-large";
    options.workingDir = work.str();
    options.columns = thinkingColumns;
    return std::make_unique<test::PtySession>(options);
  }
  std::unique_ptr<test::PtySession> started(std::vector<std::string> args = {}) {
    auto session = start(std::move(args));
    EXPECT_TRUE(session->waitFor(test::colourPrompt, 20s)) << session->output();
    return session;
  }
  // What the terminal shows of everything after the line the user typed.
  static std::vector<std::string> screenAfter(const test::PtySession& session, const std::string& typed) {
    // Takes the last occurrence, so the echo of the typed text must be in the output already:
    // otherwise rfind gives npos and substr throws. Replaying from there applies erasures and
    // cursor moves.
    const std::string& output = session.rawOutput();
    test::terminalScreen screen(thinkingColumns, 40);
    screen.feed(output.substr(output.rfind(typed)));
    return screen.lines();
  }
  static bool shows(const std::vector<std::string>& lines, std::string_view text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
  }
  // Waits until `count` chat requests arrived (the model check comes too).
  bool waitForChats(std::size_t count) {
    // Raises the total by one request at a time and recounts the chats, because other requests are
    // mixed in. If the model check comes first, a count of 1 is met at seen = 2. It gives up when
    // no further request comes within 20 seconds, or after 99 requests.
    for (std::size_t seen = 1; seen < 100; ++seen) {
      if (!service.waitForRequests(seen, 20s)) return false;
      std::size_t chats = 0;
      for (const auto& request : service.requests()) chats += request.path.ends_with("/chat/completions") ? 1 : 0;
      if (chats >= count) return true;
    }
    return false;
  }
  // Asks, lets the answer come and waits for the prompt after it: the
  // thinking must not have been shown.
  void askWithoutShownThinking(test::PtySession& session) {
    session.type("why?\r");
    ASSERT_TRUE(waitForChats(1));
    service.releaseStalls();
    ASSERT_TRUE(session.waitFor("The answer.", 20s)) << session.output();
    ASSERT_TRUE(session.waitFor(nextPrompt, 20s)) << session.output();
    // Searches the output and not the screen, so that thinking which was shown and then erased
    // would be found too.
    EXPECT_EQ(session.output().find("Reading the notes"), std::string::npos) << session.output();
    EXPECT_TRUE(shows(screenAfter(session, "why?"), "✻ thought for ")) << session.output();
  }
  // The thinking, then (held back until released) the answer.
  static test::mockReply heldThinkingReply() {
    // The second piece carries a clear-screen sequence, which must appear as visible text and must
    // not act on the terminal.
    test::mockReply reply =
        test::eventStream({chunk::reasoning("Reading the notes "), chunk::reasoning("first, \033[2Jthen answering.\n"),
                           chunk::content("The answer."), chunk::usage(10, 30, 40, 20)});
    // Counted from 0: the two reasoning pieces go out, and the content at index 2 waits for the
    // release.
    reply.holdBefore = 2;
    return reply;
  }
};

TEST_F(ThinkingInATerminal, TheThinkingAppearsAsItStreamsAndFoldsToOneLine) {
  service.queueChat(heldThinkingReply());
  auto session = started();
  session->type("why?\r");
  // These are the last words before the hold, so the screen is taken while the thinking is still
  // open.
  ASSERT_TRUE(session->waitFor("answering.", 20s)) << session->output();
  const std::vector<std::string> thinking = screenAfter(*session, "why?");
  EXPECT_TRUE(shows(thinking, "✻ thinking")) << session->output();
  EXPECT_TRUE(shows(thinking, "  Reading the notes first, ␛[2Jthen answering.")) << "dim, indented, escapes shown";
  EXPECT_EQ(test::foreignControl(session->output().substr(session->output().rfind("why?"))), "");

  service.releaseStalls();
  ASSERT_TRUE(session->waitFor(nextPrompt, 20s)) << session->output();
  const std::vector<std::string> folded = screenAfter(*session, "why?");
  EXPECT_FALSE(shows(folded, "Reading the notes")) << "folded once the answer began";
  EXPECT_TRUE(shows(folded, "✻ thought for ")) << session->output();
  // 18 characters from the first piece and 27 from the second, with the escape byte and the
  // closing newline counted.
  EXPECT_TRUE(shows(folded, " s · 45 characters"));
  EXPECT_TRUE(shows(folded, "⏺ The answer."));
  EXPECT_TRUE(shows(folded, "── 40 tokens")) << "the footer as ever";
  session->type("/context\r");
  // The 20 is the last number given to chunk::usage in the reply; the footer's 40 is the third.
  EXPECT_TRUE(session->waitFor("13 tokens · 20 reported by the service", 20s)) << session->output();
  session->type("/exit\r");
  EXPECT_EQ(session->waitExit(20s), 0);
}

TEST_F(ThinkingInATerminal, WithShowThinkingFalseOnlyTheOneLineAppears) {
  home.write(".tolvo/config.json", R"({"showThinking": false})");
  service.queueChat(heldThinkingReply());
  auto session = started();
  askWithoutShownThinking(*session);
  session->type("/exit\r");
  EXPECT_EQ(session->waitExit(20s), 0);
}

TEST_F(ThinkingInATerminal, SlashThinkingSwitchesTheViewAndSavesIt) {
  service.queueChat(heldThinkingReply());
  auto session = started();
  // The home starts without a settings file, so this changes the default view. The change must
  // hold for the next question in the same session as well as reach the file.
  session->type("/thinking off\r");
  ASSERT_TRUE(session->waitFor("off — one line", 20s)) << session->output();
  EXPECT_NE(home.read(".tolvo/config.json").find(R"("showThinking": false)"), std::string::npos);
  askWithoutShownThinking(*session);
  // Without an argument the command flips the view, here from off to on.
  session->type("/thinking\r");
  ASSERT_TRUE(session->waitFor("on — shown as the model thinks, then one line", 20s)) << session->output();
  EXPECT_NE(home.read(".tolvo/config.json").find(R"("showThinking": true)"), std::string::npos);
  session->type("/help\r");
  ASSERT_TRUE(session->waitFor("/thinking [on|off]", 20s)) << session->output();
  session->type("/exit\r");
  EXPECT_EQ(session->waitExit(20s), 0);
}

TEST_F(ThinkingInATerminal, ResumeKeepsTheThinkingAndTheResumedTurnGivesItBack) {
  work.write("notes.txt", "first line\n");
  service.requireThinkingBack();
  service.queueChat(test::thinkingReply(test::thinkingServer::deepSeek, "I should read the notes.", "",
                                        {chunk::toolCall(0, "read-1", "read_file", R"({"path":"notes.txt"})")}));
  // Leaves the second request unanswered, so that the session is killed in mid-turn, with the
  // tool's result as its last message.
  test::mockReply stalled = test::textReply("never seen");
  stalled.stallBeforeAnswer = true;
  service.queueChat(stalled);
  auto first = started();
  first->type("what is in notes.txt?\r");
  // The reply that called the tool and the tool's result are kept once the
  // request after them went out.
  ASSERT_TRUE(waitForChats(2)) << first->output();
  // Killed before the release, so that the stalled answer cannot reach this session and enter its
  // transcript.
  first->killHard();
  service.releaseStalls();

  service.queueChat(test::textReply("It says first line."));
  auto second = started({"-continue"});
  second->type("go on\r");
  ASSERT_TRUE(second->waitFor("It says first line.", 20s)) << second->output();
  // Index 2 is the third chat request: 0 brought the tool call, 1 was left stalled, and 2 comes
  // from the resumed session.
  const std::vector<json::Value> sent = test::chatMessages(service, 2);
  ASSERT_GE(sent.size(), 5u) << second->output();  // system, user, the reply, its tool result, the new line
  const json::Value& reply = sent[2];
  // Has to stop the test on null, because the next line dereferences the member.
  ASSERT_NE(test::member(reply, "reasoning_content"), nullptr) << json::toJson(reply);
  EXPECT_EQ(test::member(reply, "reasoning_content")->asString(), "I should read the notes.");
  second->type("/exit\r");
  EXPECT_EQ(second->waitExit(20s), 0);
}

TEST_F(ThinkingInATerminal, TheOneShotRunPrintsTheReplyAlone) {
  service.queueChat(test::thinkingReply(test::thinkingServer::vllm, "private musing", "Just this."));
  // Uses start() because this run answers and exits by itself, without a prompt to wait for.
  auto session = start({"-q", "-p", "hi"});
  EXPECT_EQ(session->waitExit(20s), 0) << session->output();
  EXPECT_NE(session->output().find("Just this."), std::string::npos) << session->output();
  EXPECT_EQ(session->output().find("musing"), std::string::npos) << session->output();
  EXPECT_EQ(session->output().find("thought for"), std::string::npos) << session->output();
}

}  // namespace
}  // namespace tolvo
