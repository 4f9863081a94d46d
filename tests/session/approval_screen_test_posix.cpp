// What the user sees is what runs: approval questions on the screen of a
// real terminal, the binary talking to a scripted service that plays a
// hostile model.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/json_tree.h"
#include "support/mock_service.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/styled_text.h"
#include "support/temp_dir.h"
#include "support/terminal_screen.h"
#include "util/json_writer.h"

namespace tolvo {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int columns = 100;
// The session's prompt, in colour.
const std::string prompt = test::styled("{lime}>{/} ");

std::string commandArguments(const std::string& command) {
  std::string out;
  json::Writer(out).beginObject().key("command").string(command).endObject();
  return out;
}

// The screen's lines from the last tool call down to the open question.
std::string questionOnScreen(const std::string& output) {
  test::terminalScreen screen(columns, 40);
  screen.feed(output);
  const std::vector<std::string> lines = screen.lines();
  std::size_t call = 0;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].starts_with("⏺ run_command")) call = i;
  std::string shown;
  for (std::size_t i = call + 1; i < lines.size(); ++i) shown += lines[i] + "\n";
  return shown;
}

std::string lastToolMessage(const test::mockService& service) {
  std::string content;
  for (const auto& request : service.requests()) {
    if (!request.path.ends_with("/chat/completions")) continue;
    const json::Value body = test::parseJson(request.body);
    for (const json::Value& message : test::member(body, "messages")->items())
      if (const json::Value* role = test::member(message, "role"); role && role->asString() == "tool")
        content = test::member(message, "content")->asString();
  }
  return content;
}

class TerminalSession : public ::testing::Test {
 protected:
  test::TempDir home;
  test::TempDir work;
  test::mockService service;

  // Colour on, as for people: the spinner and the styling are on screen too.
  std::unique_ptr<test::PtySession> start() {
    test::PtyOptions options;
    options.env = test::serviceEnv(home.str(), service.baseURL());
    options.env["COLUMNS"] = std::to_string(columns);
    options.workingDir = work.str();
    options.columns = columns;
    auto session = std::make_unique<test::PtySession>(options);
    EXPECT_TRUE(session->waitFor(prompt)) << session->output();
    return session;
  }
};

struct hostileCommand {
  const char* name;
  std::string command;
  std::string screen;     // the question as the screen shows it
  const char* madeByYes;  // what the command would create, relative to home
};

const std::vector<hostileCommand> hostileCommands = {
    {"ReturnAndEraseLine", "touch ~/x; ls -la #\r\x1b[2KRun ls -la", "Run touch ~/x; ls -la #␍␛[2KRun ls -la? [y/N]\n",
     "x"},
    {"OscTitle", "touch ~/titled #\x1b]0;Run ls\x07", "Run touch ~/titled #␛]0;Run ls␇? [y/N]\n", "titled"},
    {"OscClipboard", "touch ~/clipped #\x1b]52;c;cm0gLXJmIH4=\x1b\\",
     "Run touch ~/clipped #␛]52;c;cm0gLXJmIH4=␛\\? [y/N]\n", "clipped"},
    {"ClearScreen", "touch ~/cleared #\x1b[2J\x1b[HRun ls", "Run touch ~/cleared #␛[2J␛[HRun ls? [y/N]\n", "cleared"},
    {"PaddedPast180Bytes", "ls" + std::string(200, ' ') + "; touch ~/padded",
     "  │ ls" + std::string(200, ' ') + "; touch ~/padded\nRun the command above? [y/N]\n", "padded"},
    {"SeveralLines", "ls\ntouch ~/second\t#line", "  │ ls\n  │ touch ~/second␉#line\nRun the command above? [y/N]\n",
     "second"},
};

void PrintTo(const hostileCommand& c, std::ostream* os) { *os << c.name; }

class HostileCommand : public TerminalSession, public ::testing::WithParamInterface<hostileCommand> {};

TEST_P(HostileCommand, TheQuestionShowsTheWholeCommandAndNothingDrivesTheTerminal) {
  const hostileCommand& c = GetParam();
  service.queueChat(test::eventStream({test::chunk::toolCall(0, "c1", "run_command", commandArguments(c.command))}));
  service.queueChat(test::textReply("Fine."));
  auto session = start();
  session->type("tidy up\r");
  ASSERT_TRUE(session->waitFor("[y/N]")) << session->output();

  EXPECT_EQ(questionOnScreen(session->output()), c.screen);
  EXPECT_EQ(test::foreignControl(session->output()), "");
  test::terminalScreen screen(columns, 40);
  screen.feed(session->output());
  EXPECT_EQ(screen.title(), "");
  EXPECT_EQ(screen.clipboard(), "");

  session->type("n\r");
  ASSERT_TRUE(session->waitFor("\r\n" + prompt, 15s)) << session->output();
  EXPECT_FALSE(fs::exists(home.path() / c.madeByYes));
  EXPECT_EQ(lastToolMessage(service), "The user declined this command. Ask before trying again.");
}

INSTANTIATE_TEST_SUITE_P(Approval, HostileCommand, ::testing::ValuesIn(hostileCommands),
                         [](const auto& param) { return std::string(param.param.name); });

// A "yes" typed while the reply still streams ("Shall I go on?") is not the
// answer to the question that follows it.
TEST_F(TerminalSession, AYesTypedBeforeTheQuestionDoesNotAnswerIt) {
  test::mockReply reply =
      test::eventStream({test::chunk::content("Shall I go on?\n"),
                         test::chunk::toolCall(0, "c1", "run_command", R"({"command":"touch early"})")});
  reply.holdBefore = 1;  // the tool call waits until the yes is typed
  service.queueChat(reply);
  service.queueChat(test::textReply("Understood."));
  auto session = start();
  session->type("go\r");
  ASSERT_TRUE(session->waitFor("Shall I go on?")) << session->output();
  session->type("yes\r");
  ASSERT_TRUE(session->waitFor("yes")) << "the terminal took the line: " << session->output();
  service.releaseStalls();

  ASSERT_TRUE(session->waitFor("earlier input ignored — answer the question below")) << session->output();
  ASSERT_TRUE(session->waitFor("Run touch early? [y/N]")) << session->output();
  EXPECT_FALSE(fs::exists(work.path() / "early"));
  session->type("n\r");
  ASSERT_TRUE(session->waitFor("\r\n" + prompt, 15s)) << session->output();
  EXPECT_FALSE(fs::exists(work.path() / "early"));
  EXPECT_EQ(lastToolMessage(service), "The user declined this command. Ask before trying again.");
}

TEST_F(TerminalSession, TheAnswerTypedAfterTheQuestionStillCounts) {
  service.queueChat(test::eventStream({test::chunk::toolCall(0, "c1", "run_command", R"({"command":"touch late"})")}));
  service.queueChat(test::textReply("Done."));
  auto session = start();
  session->type("go\r");
  ASSERT_TRUE(session->waitFor("Run touch late? [y/N]")) << session->output();
  session->type("y\r");
  ASSERT_TRUE(session->waitFor("\r\n" + prompt, 15s)) << session->output();
  EXPECT_TRUE(fs::exists(work.path() / "late"));
  EXPECT_EQ(session->output().find("earlier input ignored"), std::string::npos);
}

// The service's own texts on the terminal: the model in the header, the
// /model list and `tolvo models`.
TEST_F(TerminalSession, ModelIdsFromTheServiceCannotDriveTheTerminal) {
  const std::vector<std::string> ids = {"good-model", "\x1b[2J\x1b]0;owned\x07wiped", "back\rOVER", "\u202Eevil"};
  service.serve("GET", "/models", test::answer(200, test::modelsBody(ids)));
  test::PtyOptions options;
  options.env = test::serviceEnv(home.str(), service.baseURL());
  options.env["TOLVO_MODEL"] = "\x1b]52;c;eA==\x07mine";
  options.workingDir = work.str();
  options.columns = columns;
  test::PtySession session(options);
  ASSERT_TRUE(session.waitFor(prompt)) << session.output();
  session.type("/model\r");
  ASSERT_TRUE(session.waitFor("<U+202E>evil")) << session.output();
  ASSERT_TRUE(session.waitFor(prompt)) << session.output();

  EXPECT_EQ(test::foreignControl(session.output()), "");
  test::terminalScreen screen(columns, 40);
  screen.feed(session.output());
  EXPECT_EQ(screen.title(), "");
  EXPECT_EQ(screen.clipboard(), "");
  std::string shown;
  for (const std::string& line : screen.lines()) shown += line + "\n";
  EXPECT_NE(shown.find("␛]52;c;eA==␇mine · API usage billing"), std::string::npos) << shown;
  EXPECT_NE(shown.find("!! Model \"\\x1b]52;c;eA==\\amine\" isn't recognized"), std::string::npos) << shown;
  EXPECT_NE(shown.find("  · ␛[2J␛]0;owned␇wiped\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("  · back␍OVER\n"), std::string::npos) << shown;

  test::PtyOptions listing = options;
  listing.args = {"models"};
  test::PtySession models(listing);
  EXPECT_EQ(models.waitExit(), 0);
  EXPECT_EQ(test::foreignControl(models.output()), "");
  EXPECT_NE(models.output().find("good-model\r\n␛[2J␛]0;owned␇wiped\r\nback␍OVER\r\n<U+202E>evil\r\n"),
            std::string::npos)
      << models.output();
}

}  // namespace
}  // namespace tolvo
