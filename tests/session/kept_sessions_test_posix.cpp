// Sessions outlive the process: the real binary in a terminal, killed or
// ended, and taken up again with -continue, -resume or /resume against the
// mock service, which shows exactly what the next request carries.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/file_mode_posix.h"
#include "support/json_tree.h"
#include "support/mock_service.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "util/json_value.h"

namespace tolvo {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the built program in a pseudo-terminal and checks what one process leaves for a later one
// to take up. A test queues the service's replies, types lines, ends or kills the process, then
// starts another on the same home directory. The service lives as long as the test, so its chat
// requests are numbered across processes, and the messages in a late request show what history was
// restored. Replies must be queued before the line that needs them is typed.
std::vector<std::string> chatMessagesJson(const test::mockService& service, std::size_t index) {
  std::vector<std::string> out;
  for (const json::Value& message : test::chatMessages(service, index)) out.push_back(json::toJson(message));
  return out;
}

// Counts by the end of the path, so a request to another endpoint does not shift the number.
std::size_t chatCount(const test::mockService& service) {
  std::size_t count = 0;
  for (const auto& request : service.requests())
    if (request.path.ends_with("/chat/completions")) ++count;
  return count;
}

using test::modeOf;

// Googletest builds a new fixture for each test, so transcripts pass between the processes of one
// test but not between tests.
class SessionsAcrossRuns : public ::testing::Test {
 protected:
  test::TempDir home;
  test::TempDir work;
  test::mockService service;
  // Built from `home`, so it must stay declared after it: members are initialised in the order of
  // declaration.
  fs::path sessions = home.path() / ".tolvo" / "sessions";

  // Returns without waiting for output. Tests call it directly when the program asks something
  // before its first prompt, as with a bare -resume.
  std::unique_ptr<test::PtySession> start(std::vector<std::string> args = {}, const fs::path& dir = {}) {
    test::PtyOptions options;
    options.args = std::move(args);
    options.env = test::serviceEnv(home.str(), service.baseURL());
    // Fixed colour and width settings, so the texts searched for do not depend on the environment
    // the tests run in.
    options.env["NO_COLOR"] = "1";
    options.env["COLUMNS"] = "100";
    // Sessions are looked up by the directory they ran in; an empty `dir` means the shared `work`.
    options.workingDir = dir.empty() ? work.str() : dir.string();
    return std::make_unique<test::PtySession>(options);
  }
  // Once the prompt shows; a resumed session shows the last exchange first,
  // ending with `lastShown`.
  std::unique_ptr<test::PtySession> started(std::vector<std::string> args = {}, const std::string& lastShown = "",
                                            const fs::path& dir = {}) {
    auto session = start(std::move(args), dir);
    // The replayed exchange has a "> " of its own before the user's line. Waiting for the prompt
    // alone could match that one and return before the answer is on the screen.
    if (!lastShown.empty()) {
      EXPECT_TRUE(session->waitFor(lastShown, 20s)) << session->output();
    }
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
    // a session cannot do. A failed wait is recorded and the test goes on.
    EXPECT_TRUE(session->waitFor("> ", 20s)) << session->output();
    return session;
  }
  // For turns that ask nothing: it waits for a prompt at the start of a line, which does not come
  // while a [y/N] question is open. Turns with such questions are typed step by step in the tests.
  void say(test::PtySession& session, const std::string& text) {
    session.type(text + "\r");
    EXPECT_TRUE(session.waitFor("\r\n> ", 20s)) << session.output();
  }
  // Waits for the process to end, so that a following start or look at the transcripts does not
  // race with it.
  void quit(test::PtySession& session) {
    session.type("/exit\r");
    EXPECT_EQ(session.waitExit(20s), 0) << session.output();
  }
  std::vector<fs::path> transcripts() {
    std::vector<fs::path> out;
    std::error_code error;
    // With the error_code overload a folder that cannot be opened gives an end iterator, so a
    // missing folder means an empty list and not an exception.
    for (const auto& entry : fs::directory_iterator(sessions, error))
      if (entry.path().extension() == ".jsonl") out.push_back(entry.path());
    // Directory iteration has no specified order; sorting by path makes the result repeatable.
    std::sort(out.begin(), out.end());
    return out;
  }
  // A session of one exchange in `dir`, ended with /exit.
  void converse(const std::string& line, const std::string& reply, const fs::path& dir = {}) {
    // Each call makes one chat request, so a test's own requests are numbered from its calls to
    // this: after three of them the next is index 3.
    service.queueChat(test::textReply(reply));
    auto session = started({}, "", dir);
    say(*session, line);
    quit(*session);
  }
};

TEST_F(SessionsAcrossRuns, AfterAKillContinueSendsEveryEarlierMessageExactly) {
  work.write("notes.txt", "first line\n");
  service.queueChat(test::textReply("Hello, **how** can I help?"));
  // The second line typed uses up two replies, this tool call and the text after it. The first
  // process therefore makes requests 0 to 2, and the resumed one makes request 3.
  service.queueChat(test::eventStream({test::chunk::toolCall(0, "read-1", "read_file", R"({"path":"notes.txt"})")}));
  service.queueChat(test::textReply("It says first line."));
  auto first = started();
  say(*first, "hello");
  say(*first, "what is in notes.txt?");
  // A hard kill leaves no chance to save on the way out, so whatever is resumed must have been
  // written while the turns ran.
  first->killHard();

  service.queueChat(test::textReply("Still here."));
  auto second = started({"-continue"}, "It says first line.");
  const std::string& shown = second->output();
  EXPECT_NE(shown.find("resumed session "), std::string::npos) << shown;
  // Six: two user lines, the greeting, the tool call, its result and the final answer.
  EXPECT_NE(shown.find("· 6 messages"), std::string::npos) << shown;
  EXPECT_NE(shown.find("> what is in notes.txt?\r\n"), std::string::npos) << shown;
  say(*second, "and now?");

  ASSERT_EQ(chatCount(service), 4u);
  // Request 2 went out just before the final answer, so it holds the history up to the tool's
  // result. Adding that answer and the new line gives what request 3 must carry. Comparing JSON
  // text also catches a changed tool call id or argument.
  std::vector<std::string> expected = chatMessagesJson(service, 2);
  expected.push_back(R"({"role":"assistant","content":"It says first line."})");
  expected.push_back(R"({"role":"user","content":"and now?"})");
  EXPECT_EQ(chatMessagesJson(service, 3), expected);
  EXPECT_EQ(transcripts().size(), 1u) << "the resumed session goes on in its own transcript";
  quit(*second);
}

TEST_F(SessionsAcrossRuns, ATornLastLineIsSkippedWithANoticeAndTheRestResumed) {
  converse("remember the parser", "I will.");
  ASSERT_EQ(transcripts().size(), 1u);
  // Appends half a record with no newline, as a write cut short would leave it. The stream is a
  // temporary, closed at the end of the statement and so before the program starts.
  std::ofstream(transcripts()[0], std::ios::binary | std::ios::app) << R"({"type":"message","message":{"role":"us)";

  service.queueChat(test::textReply("Yes."));
  auto session = started({"-continue"}, "I will.");
  EXPECT_NE(session->output().find("the last line of the transcript was cut off"), std::string::npos)
      << session->output();
  say(*session, "still there?");
  // Index 1, since converse() made request 0. The four messages are the leading one, the two of
  // the kept exchange and the new line; the torn record adds none.
  const auto messages = chatMessagesJson(service, 1);
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[1], R"({"role":"user","content":"remember the parser"})");
  EXPECT_EQ(messages[2], R"({"role":"assistant","content":"I will."})");
  quit(*session);
}

TEST_F(SessionsAcrossRuns, ResumeListsThisDirectorysSessionsAndTakesTheOneChosen) {
  test::TempDir elsewhere;
  converse("older question", "older answer");
  converse("elsewhere question", "elsewhere answer", elsewhere.path());
  // Each converse() ends its process before the next begins, which fixes the order the list is
  // checked for.
  converse("newer question", "newer answer");

  service.queueChat(test::textReply("Back to the older one."));
  auto session = start({"-resume"});
  // The range ends at 2 although three sessions are kept: the one from the other directory is not
  // counted.
  ASSERT_TRUE(session->waitFor("Resume which session? (1-2, Enter for a new one) ", 20s)) << session->output();
  const std::string& listed = session->output();
  const auto newer = listed.find("newer question");
  const auto older = listed.find("older question");
  EXPECT_NE(newer, std::string::npos) << listed;
  EXPECT_NE(older, std::string::npos) << listed;
  EXPECT_LT(newer, older) << "newest first";
  EXPECT_EQ(listed.find("elsewhere question"), std::string::npos) << listed;
  EXPECT_NE(listed.find("2 messages"), std::string::npos) << listed;
  // The newest is number 1, so 2 is the older question. Its history must then appear in request 3,
  // after the three made by converse().
  session->type("2\r");
  ASSERT_TRUE(session->waitFor("older answer", 20s)) << session->output();
  ASSERT_TRUE(session->waitFor("> ", 20s)) << session->output();
  say(*session, "go on");
  const auto messages = chatMessagesJson(service, 3);
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[1], R"({"role":"user","content":"older question"})");
  quit(*session);
}

TEST_F(SessionsAcrossRuns, ContinueNeverTakesASessionOfAnotherDirectory) {
  test::TempDir elsewhere;
  converse("elsewhere question", "elsewhere answer", elsewhere.path());

  service.queueChat(test::textReply("Fresh."));
  auto session = started({"-continue"});
  EXPECT_NE(session->output().find("no earlier session in this directory"), std::string::npos) << session->output();
  say(*session, "hi");
  // Two messages, the leading one and "hi": nothing of the other directory's session came along.
  EXPECT_EQ(chatMessagesJson(service, 1).size(), 2u);
  quit(*session);
  // The fresh session gets a file of its own beside the other one, which stays.
  EXPECT_EQ(transcripts().size(), 2u);
}

TEST_F(SessionsAcrossRuns, TranscriptsAndTheirFolderAreTheOwnersAlone) {
  converse("hello", "hi");
  ASSERT_EQ(transcripts().size(), 1u);
  // Whole modes are compared, so any permission for group or others fails the test.
  EXPECT_EQ(modeOf(sessions), 0700u);
  EXPECT_EQ(modeOf(transcripts()[0]), 0600u);
  EXPECT_TRUE(fs::is_empty(work.path())) << "nothing of a session is kept in the working directory";
}

TEST_F(SessionsAcrossRuns, ASettingTurnsTranscriptsOff) {
  // The setting has to be on disk before the first start, as converse() launches the program
  // itself.
  fs::create_directories(home.path() / ".tolvo");
  std::ofstream(home.path() / ".tolvo" / "config.json") << R"({"transcripts": false})";
  converse("hello", "hi");
  // Holds whether the folder is empty or was never made, since transcripts() returns an empty list
  // for both.
  EXPECT_TRUE(transcripts().empty());
}

TEST_F(SessionsAcrossRuns, AnUnwritableSessionsFolderIsOneDimLineAndTheSessionGoesOn) {
  fs::create_directories(home.path() / ".tolvo");
  // A plain file at the folder's path makes writing below it fail even for root, whom permission
  // bits would not stop.
  std::ofstream(sessions) << "a file where the folder should be";
  service.queueChat(test::textReply("First."));
  service.queueChat(test::textReply("Second."));
  auto session = started();
  say(*session, "one");
  say(*session, "two");
  const std::string& shown = session->output();
  const auto failure = shown.find("could not write the transcript");
  EXPECT_NE(failure, std::string::npos) << shown;
  // Two turns were taken, so a notice for each failed write would show up a second time here.
  EXPECT_EQ(shown.find("could not write the transcript", failure + 1), std::string::npos) << "said once" << shown;
  EXPECT_NE(shown.find("Second."), std::string::npos);
  // The leading message, "one", its reply and "two".
  EXPECT_EQ(chatMessagesJson(service, 1).size(), 4u) << "the conversation in memory is whole";
  quit(*session);
}

// A write_file call for `path` with `content`.
std::string writeCall(const std::string& path, const std::string& content) {
  // `content` is pasted into the JSON unescaped, so callers write "\\n" to get a newline in the
  // file. The id comes from the path, which keeps calls for different files apart.
  return test::chunk::toolCall(0, "w-" + path, "write_file",
                               R"({"path":")" + path + R"(","content":")" + content + R"("})");
}

TEST_F(SessionsAcrossRuns, UndoRemovesACreatedFileAfterAskingAndSaysThatCommandsStay) {
  service.queueChat(test::eventStream({writeCall("made.txt", "new\\n")}));
  // This command changes nothing; it is there so that the turn has one and /undo must mention it.
  service.queueChat(test::eventStream({test::chunk::toolCall(0, "c1", "run_command", R"({"command":"true"})")}));
  service.queueChat(test::textReply("Done."));
  auto session = started();
  session->type("make it\r");
  ASSERT_TRUE(session->waitFor("[y/N]", 20s)) << session->output();
  session->type("y\r");
  ASSERT_TRUE(session->waitFor("[y/N]", 20s)) << session->output();
  session->type("y\r");
  ASSERT_TRUE(session->waitFor("Done.", 20s)) << session->output();
  ASSERT_TRUE(session->waitFor("\r\n> ", 20s)) << session->output();
  ASSERT_TRUE(fs::exists(work.path() / "made.txt"));

  session->type("/undo\r");
  ASSERT_TRUE(session->waitFor("Undo the writes above? [y/N]", 20s)) << session->output();
  const std::string& asked = session->output();
  EXPECT_NE(asked.find("remove made.txt"), std::string::npos) << asked;
  EXPECT_NE(asked.find("commands that turn ran are not undone"), std::string::npos) << asked;
  session->type("y\r");
  ASSERT_TRUE(session->waitFor("removed made.txt", 20s)) << session->output();
  EXPECT_FALSE(fs::exists(work.path() / "made.txt"));
  // The first /undo used up the only turn with writes, so a second finds none.
  session->type("/undo\r");
  ASSERT_TRUE(session->waitFor("nothing to undo", 20s)) << session->output();
  quit(*session);
}

TEST_F(SessionsAcrossRuns, UndoReachesTheWritesOfTheSessionItResumedAndLeavesAChangedFileNamed) {
  work.write("kept.txt", "before\n");
  // The two writes differ on purpose: kept.txt existed and can be restored, while mine.txt is new
  // and gets changed by the user before the undo.
  service.queueChat(test::eventStream({writeCall("kept.txt", "after\\n")}));
  service.queueChat(test::eventStream({writeCall("mine.txt", "theirs\\n")}));
  service.queueChat(test::textReply("Both written."));
  auto first = started();
  first->type("write both\r");
  for (int question = 0; question < 2; ++question) {
    ASSERT_TRUE(first->waitFor("[y/N]", 20s)) << first->output();
    first->type("y\r");
  }
  ASSERT_TRUE(first->waitFor("Both written.", 20s)) << first->output();
  ASSERT_TRUE(first->waitFor("\r\n> ", 20s)) << first->output();
  // After the kill, the old contents that /undo needs can only come from disk.
  first->killHard();
  work.write("mine.txt", "the user's own change\n");

  auto second = started({"-continue"}, "Both written.");
  second->type("/undo\r");
  ASSERT_TRUE(second->waitFor("[y/N]", 20s)) << second->output();
  second->type("y\r");
  ASSERT_TRUE(second->waitFor("restored kept.txt", 20s)) << second->output();
  // One file that must be left alone does not hold up the other: kept.txt is restored in the same
  // /undo.
  EXPECT_NE(second->output().find("left mine.txt as it is: it was changed after the write"), std::string::npos)
      << second->output();
  EXPECT_EQ(work.read("kept.txt"), "before\n");
  EXPECT_EQ(work.read("mine.txt"), "the user's own change\n");
  ASSERT_TRUE(second->waitFor("> ", 20s)) << second->output();
  quit(*second);
}

// A directory swapped for a link after the writes (by the project's own
// build, or by a command the model ran): /undo goes through the same door
// as the writes, so nothing outside the project is written or removed.
TEST_F(SessionsAcrossRuns, UndoNeverFollowsADirectorySwappedForALinkOutOfTheProject) {
  const test::TempDir outside;
  // One file exists before the turn and one does not, so the undo has both a file to rewrite and a
  // file to remove.
  work.write("sub/kept.txt", "before\n");
  service.queueChat(test::eventStream({writeCall("sub/kept.txt", "after\\n")}));
  service.queueChat(test::eventStream({writeCall("sub/made.txt", "new\\n")}));
  service.queueChat(test::textReply("Both written."));
  auto session = started();
  session->type("write both\r");
  for (int question = 0; question < 2; ++question) {
    ASSERT_TRUE(session->waitFor("[y/N]", 20s)) << session->output();
    session->type("y\r");
  }
  ASSERT_TRUE(session->waitFor("Both written.", 20s)) << session->output();
  ASSERT_TRUE(session->waitFor("\r\n> ", 20s)) << session->output();

  // Outside, files that hold exactly what the writes left.
  outside.write("kept.txt", "after\n");
  // Because the contents match, the check for a change after the write has nothing to object to,
  // and the refusal must come from the path.
  outside.write("made.txt", "new\n");
  // The real directory is moved aside and the link takes its name, so sub/kept.txt now leads to
  // the file in `outside`.
  fs::rename(work.path() / "sub", work.path() / "sub.old");
  fs::create_directory_symlink(outside.path(), work.path() / "sub");

  session->type("/undo\r");
  ASSERT_TRUE(session->waitFor("[y/N]", 20s)) << session->output();
  session->type("y\r");
  ASSERT_TRUE(session->waitFor("could not put back sub/kept.txt", 20s)) << session->output();
  EXPECT_NE(session->output().find("could not put back sub/made.txt: the path leads outside the working "
                                   "directory"),
            std::string::npos)
      << session->output();
  // Had the undo followed the link, kept.txt would read "before" and made.txt would be gone.
  EXPECT_EQ(outside.read("kept.txt"), "after\n");
  EXPECT_EQ(outside.read("made.txt"), "new\n");
  ASSERT_TRUE(session->waitFor("> ", 20s)) << session->output();
  quit(*session);
}

TEST_F(SessionsAcrossRuns, TheQuestionSaysWhenAWriteCannotBeUndone) {
  // 4 * 1048576 + 1 = 4194305 bytes, one more than 4 MiB, which is too much to keep for an undo.
  work.write("huge.log", std::string((4u << 20) + 1, 'x'));
  service.queueChat(test::eventStream({writeCall("huge.log", "short")}));
  service.queueChat(test::textReply("Left alone."));
  auto session = started();
  session->type("shrink it\r");
  ASSERT_TRUE(session->waitFor("[y/N]", 20s)) << session->output();
  // Checked before answering, because the warning has to be there while the user can still say no.
  EXPECT_NE(session->output().find("this write cannot be undone"), std::string::npos) << session->output();
  session->type("n\r");
  ASSERT_TRUE(session->waitFor("Left alone.", 20s)) << session->output();
  quit(*session);
}

TEST_F(SessionsAcrossRuns, ResumeInsideASessionTakesUpTheOneChosen) {
  converse("the earlier question", "the earlier answer");
  service.queueChat(test::textReply("Here again."));
  auto session = started();
  session->type("/resume\r");
  // Only the earlier session is offered; the running one, with nothing said yet, is not in the
  // list.
  ASSERT_TRUE(session->waitFor("Resume which session? (1, Enter for a new one) ", 20s)) << session->output();
  session->type("1\r");
  ASSERT_TRUE(session->waitFor("the earlier answer", 20s)) << session->output();
  ASSERT_TRUE(session->waitFor("> ", 20s)) << session->output();
  say(*session, "and then?");
  const auto messages = chatMessagesJson(service, 1);
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[1], R"({"role":"user","content":"the earlier question"})");
  quit(*session);
  // A single file also shows that the empty session left by /resume kept no transcript.
  EXPECT_EQ(transcripts().size(), 1u) << "the taken-up session goes on in its own transcript";
}

TEST_F(SessionsAcrossRuns, ASessionThatCannotBeTakenUpIsOneLineAndANewSessionBegins) {
  fs::create_directories(sessions);
  std::ofstream(sessions / "20261217-015000-3fa9.jsonl") << "not a transcript\n";
  // A file that exists but cannot be read, a well-formed id with no file, and an id that is a path
  // out of the folder, which is answered like any unknown id.
  const struct {
    const char* id;
    const char* said;
  } cases[] = {
      {"20261217-015000-3fa9", "could not resume: "},
      {"20261217-015000-0000", "there is no kept session 20261217-015000-0000; this one is new"},
      {"../../etc/passwd", "there is no kept session ../../etc/passwd; this one is new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    service.queueChat(test::textReply("New."));
    // Waits for the prompt, so in each case the program must go on to a usable session after the
    // notice.
    auto session = started({"-resume", c.id});
    EXPECT_NE(session->output().find(c.said), std::string::npos) << session->output();
    say(*session, "hello");
    quit(*session);
  }
}

// What anyone who can write in the sessions folder plants there: a header
// whose id drives the terminal, a line of 70 MB, a pipe named like a
// session (it held -continue and -resume for ever).
TEST_F(SessionsAcrossRuns, PlantedTranscriptsNeitherDriveTheTerminalNorHangNorFloodIt) {
  converse("remember the parser", "I will.");
  ASSERT_EQ(transcripts().size(), 1u);
  const fs::path kept = transcripts()[0];
  std::string text = test::readFile(kept);
  const std::string id = kept.stem().string();
  // Searched with its quotes, hence the size + 2 replaced below, so the new value brings its own
  // quotes.
  const std::size_t at = text.find("\"" + id + "\"");
  ASSERT_NE(at, std::string::npos) << text;
  // In the raw string these are JSON escapes, plain text in the file. They become ESC and BEL once
  // the header is parsed, and together form the sequence that sets a terminal's title.
  text.replace(at, id.size() + 2, R"("\u001b]0;owned\u0007")");
  text += R"({"type":"message","message":{"role":"assistant","content":")" + std::string(70u << 20, 'x') + "\"}}\n";
  std::ofstream(kept, std::ios::binary | std::ios::trunc) << text;
  // Opening a pipe to read blocks until someone opens it to write, and nobody does here. It is
  // made last and has the latest date in its name, so it comes ahead of the kept session by either
  // measure of newest.
  ASSERT_EQ(::mkfifo((sessions / "20991231-235959-ffff.jsonl").c_str(), 0600), 0);

  service.queueChat(test::textReply("Yes."));
  auto session = started({"-continue"}, "I will.");
  const std::string& shown = session->output();
  // The control characters appear as visible symbols, and the count stays at 2 because the
  // overlong line is not taken as a message.
  EXPECT_NE(shown.find("resumed session ␛]0;owned␇ · 2 messages"), std::string::npos) << shown.substr(0, 2000);
  EXPECT_EQ(shown.find("\x1b]0;owned"), std::string::npos);
  EXPECT_NE(shown.find("(it is longer than any message) and was skipped"), std::string::npos) << shown.substr(0, 2000);
  EXPECT_LT(shown.size(), 100000u) << "the long line is not printed";
  quit(*session);

  // The chooser has to get past the same planted files to build its list; a bare Enter then begins
  // a new session.
  auto chooser = start({"-resume"});
  ASSERT_TRUE(chooser->waitFor("Resume which session?", 20s)) << chooser->output();
  chooser->type("\r");
  ASSERT_TRUE(chooser->waitFor("> ", 20s)) << chooser->output();
  quit(*chooser);
}

TEST_F(SessionsAcrossRuns, HelpListsUndoAndResumeAfterTheSpecifiedCommands) {
  auto session = started();
  session->type("/help\r");
  // This line comes after the commands, so once it shows the whole list can be searched.
  ASSERT_TRUE(session->waitFor("Enter sends.", 20s)) << session->output();
  const std::string& shown = session->output();
  const auto exit = shown.find("/exit ");
  const auto undo = shown.find("/undo ");
  const auto resume = shown.find("/resume ");
  ASSERT_NE(exit, std::string::npos) << shown;
  // A name not found gives npos, the largest value, which fails the comparison where it stands on
  // the left. So a missing /undo or /resume is caught without a check of its own.
  EXPECT_LT(exit, undo) << shown;
  EXPECT_LT(undo, resume) << shown;
  EXPECT_LT(resume, shown.find("Enter sends.")) << shown;
  quit(*session);
}

}  // namespace
}  // namespace tolvo
