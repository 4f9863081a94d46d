// The session's prompt in a terminal: line editing, the history kept across
// sessions, bracketed paste and Ctrl+C while a line is being edited, through
// the real binary and a scripted service on 127.0.0.1.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/line_editor.h"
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

constexpr const char* left = "\x1b[D";

class Prompt : public ::testing::Test {
 protected:
  test::TempDir home;
  test::TempDir work;
  test::mockService service;

  std::unique_ptr<test::PtySession> start(bool pipedInput = false, std::string term = "xterm-256color") {
    test::PtyOptions options;
    options.env = test::serviceEnv(home.str(), service.baseURL());
    options.env["NO_COLOR"] = "1";
    options.env["COLUMNS"] = "100";
    options.env["TERM"] = term;
    options.stdinNotAConsole = pipedInput;
    options.workingDir = work.str();
    auto session = std::make_unique<test::PtySession>(options);
    EXPECT_TRUE(session->waitFor("> ", 30s)) << session->output();
    return session;
  }

  // Types keys ending in Enter; the reply comes and the prompt is back.
  void enter(test::PtySession& session, const std::string& keys) {
    service.queueChat(test::textReply("Noted."));
    session.type(keys + "\r");
    EXPECT_TRUE(session.waitFor("Noted.", 30s)) << session.output();
    EXPECT_TRUE(session.waitFor("\r\n> ", 30s)) << session.output();
  }

  // The content of the newest user message of every chat request, in order.
  std::vector<std::string> sentLines() const {
    std::vector<std::string> lines;
    for (const auto& request : service.requests()) {
      if (!request.path.ends_with("/chat/completions")) continue;
      const json::Value body = test::parseJson(request.body);
      const json::Value* messages = test::member(body, "messages");
      std::string newest;
      for (const json::Value& message : messages ? messages->items() : std::vector<json::Value>{}) {
        const json::Value* role = test::member(message, "role");
        const json::Value* content = test::member(message, "content");
        if (role && role->asString() == "user" && content && content->kind() == json::Value::Kind::String)
          newest = content->asString().substr(test::sessionContextOf(content->asString()).size());
      }
      lines.push_back(newest);
    }
    return lines;
  }
};

TEST_F(Prompt, EditingKeysChangeTheLineThatIsSent) {
  const struct {
    std::string keys;
    std::string sent;
  } cases[] = {
      {std::string("wrld") + left + left + left + "o", "world"},
      {"world\x1b[Hhello ", "hello world"},  // Home
      {"abc\x1b[H\x1b[Fd", "abcd"},          // Home, End
      {"one two three\x17", "one two"},      // Ctrl+W
      {"one two three\x1b"
       "b\x0b",
       "one two"},                      // word left, Ctrl+K
      {"one two three\x15new", "new"},  // Ctrl+U
      {"one two three\x1b[1;5D\x1b[1;5D\x1b"
       "d",
       "one  three"},                                                // Ctrl+Left twice, delete a word
      {std::string("na\xc3\xafve") + left + left + "\x7f", "nave"},  // Backspace takes a whole character
  };
  auto session = start();
  for (const auto& c : cases) enter(*session, c.keys);
  std::vector<std::string> expected;
  for (const auto& c : cases) expected.push_back(c.sent);
  EXPECT_EQ(sentLines(), expected);
}

TEST_F(Prompt, AWideCharacterMovesTheCursorByTwoColumns) {
  auto session = start();
  session->type("\xe6\x97\xa5\xe6\x9c\xac");  // two characters two columns wide each
  ASSERT_TRUE(session->waitFor("\xe6\x9c\xac")) << session->output();
  session->type(left);
  // One step left over a wide character is two columns back.
  ASSERT_TRUE(session->waitFor("\b\b")) << session->output();
  enter(*session, "x");
  EXPECT_EQ(sentLines(), (std::vector<std::string>{"\xe6\x97\xa5x\xe6\x9c\xac"}));
}

TEST_F(Prompt, HistoryComesBackAfterARestartWithoutKeyCommands) {
  {
    auto session = start();
    enter(*session, "first question");
    // The command table takes the word in any letter case; so does the history.
    for (const char* line : {"/key tv_secret_never_kept", "/KEY tv_secret_upper", "  /Key   tv_secret_mixed"}) {
      session->type(std::string(line) + "\r");
      ASSERT_TRUE(session->waitFor("key saved")) << session->output();
      ASSERT_TRUE(session->waitFor("\r\n> ")) << session->output();
    }
    session->type("\x04");
    ASSERT_EQ(session->waitExit(30s), 0) << session->output();
  }
  const fs::path file = home.path() / ".tolvo" / "history";
  const std::string kept = test::readFile(file);
  EXPECT_NE(kept.find("first question"), std::string::npos) << kept;
  EXPECT_EQ(kept.find("tv_secret"), std::string::npos) << kept;
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  auto session = start();
  enter(*session, "\x1b[A");  // Up: the newest kept entry
  EXPECT_EQ(sentLines(), (std::vector<std::string>{"first question", "first question"}));
}

TEST_F(Prompt, AHistoryThatCannotBeSavedIsToldOnceAndTheSessionGoesOn) {
  home.write(".tolvo", "a file where the settings directory belongs");
  auto session = start();
  enter(*session, "first");
  enter(*session, "second");
  enter(*session, "\x1b[A");  // still recalled within the session
  const std::string& screen = session->output();
  const std::size_t notice = screen.find("history not saved");
  ASSERT_NE(notice, std::string::npos) << screen;
  EXPECT_EQ(screen.find("history not saved", notice + 1), std::string::npos) << "one notice at most";
  EXPECT_EQ(sentLines(), (std::vector<std::string>{"first", "second", "second"}));
}

TEST_F(Prompt, APasteOfSeveralLinesIsOneMessage) {
  auto session = start();
  enter(*session, "\x1b[200~one\rtwo\rthree\x1b[201~");
  EXPECT_EQ(sentLines(), (std::vector<std::string>{"one\ntwo\nthree"}));
}

TEST_F(Prompt, CtrlCWhileALineIsEditedEndsTheProgramAndGivesTheTerminalBack) {
  auto session = start();
  session->type("a draft");
  ASSERT_TRUE(session->waitFor("a draft")) << session->output();
  EXPECT_TRUE(test::waitUntil([&] { return !session->echoing(); }, 30s)) << "the editor shows what is typed itself";
  session->interrupt();  // at the prompt Ctrl+C ends the program as the console does
  EXPECT_EQ(session->waitExit(30s), -1);
  EXPECT_TRUE(session->echoing()) << "the terminal's own modes are back";
  const std::string& raw = session->rawOutput();
  ASSERT_NE(raw.rfind(platform::bracketedPasteOn), std::string::npos) << raw;
  EXPECT_GT(raw.rfind(platform::bracketedPasteOff), raw.rfind(platform::bracketedPasteOn)) << "paste mode is off again";
  EXPECT_TRUE(sentLines().empty());
}

TEST_F(Prompt, ADumbTerminalKeepsThePlainLineRead) {
  auto session = start(false, "dumb");
  enter(*session, "plain\x7fn");  // the terminal's own erase
  EXPECT_EQ(sentLines(), (std::vector<std::string>{"plain"}));
  EXPECT_EQ(session->rawOutput().find("\x1b[?2004"), std::string::npos) << session->rawOutput();
  EXPECT_FALSE(fs::exists(home.path() / ".tolvo" / "history"));
}

TEST_F(Prompt, PipedInputIsReadAsItIsWithoutEditing) {
  auto session = start(true);
  EXPECT_EQ(session->waitExit(30s), 0);
  EXPECT_EQ(session->rawOutput().find("\x1b[?2004"), std::string::npos) << session->rawOutput();
  EXPECT_FALSE(fs::exists(home.path() / ".tolvo" / "history"));
}

}  // namespace
}  // namespace tolvo
