// An edit through the real binary in a pseudo-terminal: the diff of the
// change stands above the question, and the yes writes exactly that change
// and keeps the file's mode.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "console/console_asker.h"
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

constexpr int diffScreenColumns = 100;

// Builds the arguments with the JSON writer because the texts contain newlines, which have to be
// escaped inside the string the tool call carries.
std::string editArguments(const std::string& path, const std::string& oldText, const std::string& newText) {
  std::string out;
  json::Writer(out)
      .beginObject()
      .key("new_text")
      .string(newText)
      .key("old_text")
      .string(oldText)
      .key("path")
      .string(path)
      .endObject();
  return out;
}

TEST(EditDiff, TheDiffStandsAboveTheQuestionAndTheYesWritesExactlyTheChange) {
  test::TempDir home, work;
  test::mockService service;
  std::string before;
  for (int i = 1; i <= 30; ++i) before += "line " + std::to_string(i) + "\n";
  const fs::path file = work.path() / "src" / "notes.txt";
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << before;
  ASSERT_EQ(::chmod(file.c_str(), 0750), 0);

  service.queueChat(test::eventStream(
      {test::chunk::toolCall(0, "c1", "edit_file", editArguments("src/notes.txt", "line 15\n", "line fifteen\n"))}));
  service.queueChat(test::textReply("Edited."));
  test::PtyOptions options;
  options.env = test::serviceEnv(home.str(), service.baseURL());
  options.env["COLUMNS"] = std::to_string(diffScreenColumns);
  options.env["NO_COLOR"] = "1";
  options.workingDir = work.str();
  options.columns = diffScreenColumns;
  options.rows = 60;
  test::PtySession session(options);
  ASSERT_TRUE(session.waitFor("> ")) << session.output();
  session.type("change line 15\r");
  ASSERT_TRUE(session.waitFor("[y/N]", 20s)) << session.output();

  EXPECT_EQ(test::screenAfterToolCall(session.output(), "edit_file", diffScreenColumns),
            std::string(answersLine) + "\n" +
                "  @@ -12,7 +12,7 @@\n   line 12\n   line 13\n   line 14\n  -line 15\n  +line fifteen\n   line 16\n"
                "   line 17\n   line 18\nEdit src/notes.txt (1 change)? [y/N]\n");
  EXPECT_EQ(test::readFile(file), before) << "nothing is written before the yes";

  session.type("y\r");
  ASSERT_TRUE(session.waitFor("Edited.", 20s)) << session.output();
  std::string after = before;
  after.replace(after.find("line 15\n"), 8, "line fifteen\n");
  EXPECT_EQ(test::readFile(file), after);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0750u);
}

}  // namespace
}  // namespace tolvo
