// The preview mode through the real binary in a terminal: a command runs in
// a view of the project without a question, the one question shows its
// changes while the project is still as it was, and only a yes lands them;
// /undo takes them back.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "sandbox/overlay_view.h"
#include "support/agent_session.h"
#include "support/sandbox_project.h"
#include "support/sent_messages.h"
#include "support/temp_dir.h"

namespace tolvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every entry below `root`, byte for byte.
std::map<std::string, std::string> bytesOf(const fs::path& root) {
  // Paths are relative to root, so two trees can be compared wherever they lie. Directories have
  // entries too, so an empty one that appears or vanishes is noticed. Modes are not part of the
  // comparison.
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    entries[entry.path().lexically_relative(root).string()] =
        entry.is_directory() ? "dir" : "file " + test::readFile(entry.path());
  return entries;
}

// Deletes a filled directory, creates a file and creates a directory with a file in it, while
// README stays as it is. The tests below spell out these names and sizes.
const std::string theCommand = "rm -rf src && echo new > created.txt && mkdir -p build && echo o > build/x.o";

class PreviewSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = test::sandboxUnavailableReason(); !why.empty()) GTEST_SKIP() << why;
    // Being able to confine a command does not mean that overlays work, so a view is tried
    // separately, in a directory away from the project.
    if (const std::string why = sandbox::overlayViewRefused(home.path() / "trial"); !why.empty())
      GTEST_SKIP() << "no view of the project here: " << why;
    // Has to be in place before the agent starts, since this setting selects the preview mode.
    home.write(".tolvo/config.json", R"({"api_key": "tv_secret_in_file", "sandbox": "preview"})"
                                     "\n");
    work.write("README", "project\n");
    work.write("src/main.c", "int main(void) { return 0; }\n");
    work.write("src/lib/util.h", "int util(void);\n");
    // Taken once all the files are written; later comparisons with the untouched project rest on
    // it.
    before = bytesOf(work.path());
  }

  // The model runs the command; the question for its changes is awaited.
  std::unique_ptr<test::PtySession> runUntilAsked(const std::map<std::string, std::optional<std::string>>& env = {},
                                                  const std::string& workingDir = "",
                                                  const std::string& command = theCommand) {
    // Both answers are queued before the agent starts. The first makes it call the command, and
    // the second ends the turn once the tool's result has gone back, which is the Done. that
    // finishTurn waits for.
    service.queueChat(
        test::eventStream({test::chunk::toolCall(0, "c1", "run_command", test::commandArguments(command))}));
    service.queueChat(test::textReply("Done."));
    auto session = test::startAgent(home.str(), workingDir.empty() ? work.str() : workingDir, service, env);
    session->type("go\r");
    // An EXPECT because GoogleTest's ASSERT can only leave a function that returns void, and this
    // one returns the session. If the question does not come, the test goes on and fails with the
    // output shown.
    EXPECT_TRUE(session->waitFor("[y/N]", 30s)) << session->output();
    return session;
  }

  void finishTurn(test::PtySession& session) {
    EXPECT_TRUE(session.waitFor("Done.", 30s)) << session.output();
    // The prompt is back, so the turn is over and the tree and the tool message can be examined.
    EXPECT_TRUE(session.waitFor("\r\n> ", 30s)) << session.output();
  }

  test::TempDir home;
  test::TempDir work;
  test::mockService service;
  std::map<std::string, std::string> before;
};

TEST_F(PreviewSession, TheQuestionShowsTheChangesWhileTheProjectIsUntouchedAndANoKeepsItSo) {
  const auto session = runUntilAsked();
  // The question is still open here: the command has run, but only in its view.
  EXPECT_EQ(bytesOf(work.path()), before);
  const std::string shown = session->output();
  // In ask mode the question about a command contains this word, as the test without overlays
  // shows.
  EXPECT_EQ(shown.find("Run "), std::string::npos) << "the command itself is not asked about";
  // The three entries are src/main.c, src/lib and src/lib/util.h. The sizes count the newline that
  // echo adds: o gives 2 bytes and new gives 4.
  for (const char* line : {"deleted src/ and the 3 entries in it", "created build/", "created build/x.o (2 B)",
                           "created created.txt (4 B)", "+new", "Apply what"})
    EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
  session->type("n\r");
  finishTurn(*session);
  EXPECT_EQ(bytesOf(work.path()), before);
  // The model must learn that nothing landed and also what was declined, or it would go on as if
  // its command had taken effect.
  const std::string told = test::lastToolMessage(service);
  EXPECT_NE(told.find("[the command's changes were not applied: the user declined them"), std::string::npos) << told;
  EXPECT_NE(told.find("deleted src/ and the 3 entries in it"), std::string::npos) << told;
}

TEST_F(PreviewSession, AYesMakesTheTreeWhatTheCommandSawAndUndoBringsItBack) {
  const auto session = runUntilAsked();
  session->type("y\r");
  finishTurn(*session);
  // The whole tree is compared, so a leftover of src or a stray file from the view would fail too.
  EXPECT_EQ(
      bytesOf(work.path()),
      (std::map<std::string, std::string>{
          {"README", "file project\n"}, {"build", "dir"}, {"build/x.o", "file o\n"}, {"created.txt", "file new\n"}}));
  EXPECT_NE(test::lastToolMessage(service).find("[the command's changes were applied to the project"),
            std::string::npos)
      << test::lastToolMessage(service);

  session->type("/undo\r");
  EXPECT_TRUE(session->waitFor("Undo the writes above?", 30s)) << session->output();
  // The output holds everything printed so far, including src/main.c perhaps. Searching from this
  // point accepts the name only if it is printed after the undo was answered.
  const std::size_t asked = session->output().size();
  session->type("y\r");
  EXPECT_TRUE(session->waitFor("\r\n> ", 30s)) << session->output();
  EXPECT_NE(session->output().find("src/main.c", asked), std::string::npos) << session->output();
  EXPECT_EQ(bytesOf(work.path()), before);
}

TEST_F(PreviewSession, ASessionInTheHomeDirectoryKeepsItsViewOutsideIt) {
  // The settings directory lies in the working directory here: the view
  // stands in the session's own temporary directory instead. (The sandbox
  // lets a command change only what lies beside the hidden directories'
  // parents, so it works in a folder of the home.)
  home.write("proj/src/old.c", "old\n");
  // The home directory is passed as the working directory, so the project under preview contains
  // .tolvo as well.
  const auto session = runUntilAsked({}, home.str(), "cd proj && rm -rf src && echo new > created.txt");
  EXPECT_NE(session->output().find("deleted proj/src/ and the 1 entry in it"), std::string::npos) << session->output();
  session->type("y\r");
  finishTurn(*session);
  EXPECT_EQ(home.read("proj/created.txt"), "new\n") << test::lastToolMessage(service);
  EXPECT_FALSE(fs::exists(home.path() / "proj" / "src"));
  // Applying the changes must leave the settings file, which lies in the same tree, byte for byte
  // as it was.
  EXPECT_EQ(home.read(".tolvo/config.json"), R"({"api_key": "tv_secret_in_file", "sandbox": "preview"})"
                                             "\n");
}

TEST_F(PreviewSession, ACommandStoppedAtItsTimeLimitIsPreviewedWithWhatItChangedUntilThen) {
  // Queued here and not through runUntilAsked, which has no way to pass a timeout. After 1 second
  // the sleep is cut off, when early.txt has long been written.
  service.queueChat(test::eventStream({test::chunk::toolCall(
      0, "c1", "run_command", R"({"command":"echo early > early.txt && sleep 30","timeout":1})")}));
  service.queueChat(test::textReply("Done."));
  auto session = test::startAgent(home.str(), work.str(), service);
  session->type("go\r");
  ASSERT_TRUE(session->waitFor("[y/N]", 30s)) << session->output();
  // Six bytes: early and its newline.
  EXPECT_NE(session->output().find("created early.txt (6 B)"), std::string::npos) << session->output();
  session->type("n\r");
  finishTurn(*session);
  EXPECT_EQ(bytesOf(work.path()), before);
  // The note about the time limit comes before the one about the changes, and the model gets both.
  EXPECT_TRUE(
      test::lastToolMessage(service).starts_with("\n[stopped after 1s]\n[the command's changes were not applied"))
      << test::lastToolMessage(service);
}

// A command that creates 60 files and changes 20: its question is many
// windows tall, and everything it would apply can be paged to first.
class PagedPreviewSession : public PreviewSession {
 protected:
  void SetUp() override {
    PreviewSession::SetUp();
    // A skip in the base class only returns from its SetUp, so this one has to ask before it
    // starts an agent.
    if (IsSkipped()) return;
    for (int i = 0; i < 20; ++i) work.write(changedName(i), "line one\nline two\n");
    // Taken again, because the base class took it before these 20 files existed.
    before = bytesOf(work.path());
    // The turn is set up here without runUntilAsked, which would wait for a question that appears
    // only after paging.
    service.queueChat(test::eventStream({test::chunk::toolCall(
        0, "c1", "run_command",
        test::commandArguments("mkdir new && for i in $(seq 1 60); do echo made $i > new/n$i.txt; done && "
                               "for f in t*.txt; do echo \"added to $f\" >> $f; done"))}));
    service.queueChat(test::textReply("Done."));
    session = test::startAgent(home.str(), work.str(), service);
    session->type("go\r");
  }

  // Gives t10.txt to t29.txt, which the t*.txt in the command picks up.
  static std::string changedName(int i) { return "t" + std::to_string(10 + i) + ".txt"; }

  // Enter at each page's note, `pages` times at most; whether the question
  // itself was reached. The project stays as it was all the while.
  bool pageThrough(int pages) {
    for (int page = 0;; ++page) {
      const auto reached = session->waitForAny({"y or n answers now ┄ ", "[y/N] "}, 30s);
      EXPECT_TRUE(reached) << session->output();
      EXPECT_EQ(bytesOf(work.path()), before);
      // Index 1 is the question itself, so this returns true there and false when the wait ran
      // out.
      if (!reached || *reached == 1) return reached.has_value();
      // Leaves the page's note open for the caller to answer. With pages at 2, Enter is pressed at
      // the first two notes and the third stays on the screen.
      if (page == pages) return false;
      session->type("\r");
    }
  }

  // Held by the derived class, so it is destroyed before the service and the directories of the
  // base class, which the agent uses.
  std::unique_ptr<test::PtySession> session;
};

TEST_F(PagedPreviewSession, EveryPathAndEveryDiffLineCanBeReachedBeforeTheAnswerAndANoDiscardsThem) {
  // Only a bound that keeps a broken pager from running on, not the number of pages expected.
  ASSERT_TRUE(pageThrough(1000));
  const std::string shown = session->output();
  EXPECT_NE(shown.find("runs in a view of the project — what it changes is asked about before it lands"),
            std::string::npos)
      << shown;
  EXPECT_EQ(shown.find("no question asked"), std::string::npos) << shown;
  EXPECT_NE(shown.find("60 files created under new/"), std::string::npos) << "the summary first";
  // Each new file must show up three times: in the list, as a heading in the diff and with its
  // line. The line end after the number keeps +made 1 from being found in +made 10.
  for (int i = 1; i <= 60; ++i) {
    const std::string name = "new/n" + std::to_string(i) + ".txt";
    EXPECT_NE(shown.find("created " + name + " ("), std::string::npos) << name;
    EXPECT_NE(shown.find("── " + name), std::string::npos) << name;
    EXPECT_NE(shown.find("+made " + std::to_string(i) + "\r\n"), std::string::npos) << name;
  }
  for (int i = 0; i < 20; ++i) {
    EXPECT_NE(shown.find("changed " + changedName(i) + " ("), std::string::npos) << changedName(i);
    EXPECT_NE(shown.find("+added to " + changedName(i)), std::string::npos) << changedName(i);
  }
  session->type("n\r");
  finishTurn(*session);
  EXPECT_EQ(bytesOf(work.path()), before);
  EXPECT_NE(test::lastToolMessage(service).find("the user declined them"), std::string::npos);
}

TEST_F(PagedPreviewSession, AYesOnALaterPageAppliesEverything) {
  // False is the wanted result: after two Enters the third window still ends in a note and not in
  // the question.
  ASSERT_FALSE(pageThrough(2)) << "the question is more than three windows tall";
  session->type("y\r");
  finishTurn(*session);
  // The question was never printed, so the yes was taken at the note and still covers the pages
  // not yet shown.
  EXPECT_EQ(session->output().find("[y/N]"), std::string::npos) << "answered before the last page";
  for (int i = 1; i <= 60; ++i)
    EXPECT_EQ(work.read("new/n" + std::to_string(i) + ".txt"), "made " + std::to_string(i) + "\n");
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(work.read(changedName(i)), "line one\nline two\nadded to " + changedName(i) + "\n");
  // The 81 entries are 60 new files, 20 changed ones and the directory new.
  EXPECT_NE(test::lastToolMessage(service).find("[the command's changes were applied to the project (81 entries)]"),
            std::string::npos)
      << test::lastToolMessage(service);
}

TEST_F(PreviewSession, CtrlCAtTheQuestionLandsNothing) {
  const auto session = runUntilAsked();
  // The byte a terminal sends for Ctrl-C.
  session->type("\x03");
  EXPECT_TRUE(session->waitFor("\r\n> ", 30s)) << session->output();
  EXPECT_EQ(bytesOf(work.path()), before);
  // The view itself must be gone as well, not just its changes dropped.
  EXPECT_TRUE(fs::is_empty(home.path() / ".tolvo" / "views"));
}

TEST_F(PreviewSession, WhatTheSandboxStoppedIsToldBesideTheChanges) {
  const std::string outside = (home.path() / "planted").string();
  // The semicolon lets the second write run although the first is refused, so one command has both
  // a refusal and a change to tell.
  const auto session = runUntilAsked({}, "", "echo x > " + outside + "; echo in > in.txt");
  session->type("y\r");
  finishTurn(*session);
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_EQ(work.read("in.txt"), "in\n");
  const std::string told = test::lastToolMessage(service);
  EXPECT_NE(told.find("[stopped by the sandbox: writing " + outside + "]"), std::string::npos) << told;
  // Only in.txt counts; the refused write left nothing to apply.
  EXPECT_NE(told.find("[the command's changes were applied to the project (1 entry)]"), std::string::npos) << told;
}

TEST_F(PreviewSession, WithoutOverlaysPreviewSaysSoOnceAndAsksAsAskDoes) {
  // The variable makes the program act as if the kernel refused overlays, so the fallback can be
  // tested on a machine that has them.
  const auto session = runUntilAsked({{"TOLVO_SANDBOX_SIMULATE", "no-overlay"}});
  const std::string shown = session->output();
  const std::string line =
      "The preview of a command's changes is not available: the kernel refuses a view of the project (simulated). "
      "Every command is asked about first and runs confined, as in ask.";
  ASSERT_NE(shown.find(line), std::string::npos) << shown;
  // Searches again from one character after the first find; finding nothing means that the line
  // stands there once.
  EXPECT_EQ(shown.find(line, shown.find(line) + 1), std::string::npos) << "said once";
  EXPECT_NE(shown.find("Run "), std::string::npos) << shown;
  EXPECT_EQ(bytesOf(work.path()), before);
  // Here the yes lets the command run. In the preview it would let finished changes land.
  session->type("y\r");
  finishTurn(*session);
  // Asked, then run confined in the project itself: nothing more to apply.
  EXPECT_TRUE(fs::exists(work.path() / "created.txt"));
  EXPECT_EQ(test::lastToolMessage(service), "(no output)");
}

}  // namespace
}  // namespace tolvo
