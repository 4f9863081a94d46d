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
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    entries[entry.path().lexically_relative(root).string()] =
        entry.is_directory() ? "dir" : "file " + test::readFile(entry.path());
  return entries;
}

const std::string theCommand = "rm -rf src && echo new > created.txt && mkdir -p build && echo o > build/x.o";

class PreviewSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = test::sandboxUnavailableReason(); !why.empty()) GTEST_SKIP() << why;
    if (const std::string why = sandbox::overlayViewRefused(home.path() / "trial"); !why.empty())
      GTEST_SKIP() << "no view of the project here: " << why;
    home.write(".tolvo/config.json", R"({"api_key": "tv_secret_in_file", "sandbox": "preview"})"
                                     "\n");
    work.write("README", "project\n");
    work.write("src/main.c", "int main(void) { return 0; }\n");
    work.write("src/lib/util.h", "int util(void);\n");
    before = bytesOf(work.path());
  }

  // The model runs the command; the question for its changes is awaited.
  std::unique_ptr<test::PtySession> runUntilAsked() {
    service.queueChat(
        test::eventStream({test::chunk::toolCall(0, "c1", "run_command", test::commandArguments(theCommand))}));
    service.queueChat(test::textReply("Done."));
    auto session = test::startAgent(home.str(), work.str(), service);
    session->type("go\r");
    EXPECT_TRUE(session->waitFor("[y/N]", 30s)) << session->output();
    return session;
  }

  void finishTurn(test::PtySession& session) {
    EXPECT_TRUE(session.waitFor("Done.", 30s)) << session.output();
    EXPECT_TRUE(session.waitFor("\r\n> ", 30s)) << session.output();
  }

  test::TempDir home;
  test::TempDir work;
  test::mockService service;
  std::map<std::string, std::string> before;
};

TEST_F(PreviewSession, TheQuestionShowsTheChangesWhileTheProjectIsUntouchedAndANoKeepsItSo) {
  const auto session = runUntilAsked();
  EXPECT_EQ(bytesOf(work.path()), before);
  const std::string shown = session->output();
  EXPECT_EQ(shown.find("Run "), std::string::npos) << "the command itself is not asked about";
  for (const char* line : {"deleted  src/ and the 3 entries in it", "created  build/", "created  build/x.o (2 B)",
                           "created  created.txt (4 B)", "+new", "Apply what"})
    EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
  session->type("n\r");
  finishTurn(*session);
  EXPECT_EQ(bytesOf(work.path()), before);
  const std::string told = test::lastToolMessage(service);
  EXPECT_NE(told.find("[the command's changes were not applied: the user declined them"), std::string::npos) << told;
  EXPECT_NE(told.find("deleted  src/ and the 3 entries in it"), std::string::npos) << told;
}

TEST_F(PreviewSession, AYesMakesTheTreeWhatTheCommandSawAndUndoBringsItBack) {
  const auto session = runUntilAsked();
  session->type("y\r");
  finishTurn(*session);
  EXPECT_EQ(
      bytesOf(work.path()),
      (std::map<std::string, std::string>{
          {"README", "file project\n"}, {"build", "dir"}, {"build/x.o", "file o\n"}, {"created.txt", "file new\n"}}));
  EXPECT_NE(test::lastToolMessage(service).find("[the command's changes were applied to the project"),
            std::string::npos)
      << test::lastToolMessage(service);

  session->type("/undo\r");
  EXPECT_TRUE(session->waitFor("Undo the writes above?", 30s)) << session->output();
  const std::size_t asked = session->output().size();
  session->type("y\r");
  EXPECT_TRUE(session->waitFor("\r\n> ", 30s)) << session->output();
  EXPECT_NE(session->output().find("src/main.c", asked), std::string::npos) << session->output();
  EXPECT_EQ(bytesOf(work.path()), before);
}

}  // namespace
}  // namespace tolvo
