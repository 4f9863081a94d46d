// What a session keeps is its owner's alone on Windows too: the sessions
// folder, its transcripts and the copies kept for /undo carry the settings
// directory's access list.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "core/message.h"
#include "store/session_paths.h"
#include "store/transcript_writer.h"
#include "store/undo_store.h"
#include "support/access_list_win.h"
#include "support/temp_dir.h"

namespace tolvo {
namespace {
namespace fs = std::filesystem;

using test::allowedOn;

TEST(StoreFilesWindows, TranscriptsUndoCopiesAndTheirFoldersAreTheUsersAlone) {
  test::TempDir home;
  const fs::path dir = home.path() / ".tolvo" / "sessions";
  const std::string id = "20261217-015000-3fa9";
  transcriptWriter writer(transcriptPath(dir, id), {});
  ASSERT_TRUE(writer.append(makeMessage("user", "hello")));

  test::TempDir work;
  work.write("notes.md", "before\n");
  undoStore store(undoCopiesPath(dir, id), [](const std::string&) {});
  store.beginTurn();
  store.beforeWrite(work.path(), "notes.md", "after\n");

  const fs::path copies = undoCopiesPath(dir, id);
  ASSERT_TRUE(fs::is_directory(copies));
  ASSERT_FALSE(fs::is_empty(copies));
  std::vector<fs::path> kept = {home.path() / ".tolvo", dir, transcriptPath(dir, id), copies};
  for (const auto& entry : fs::directory_iterator(copies)) kept.push_back(entry.path());
  for (const fs::path& path : kept) EXPECT_EQ(allowedOn(path), test::userAndSystem()) << path;
}

TEST(StoreFilesWindows, AnOpenSessionsFolderIsClosedToOthersWhenATranscriptBegins) {
  test::TempDir home;
  const fs::path dir = home.path() / "sessions";
  fs::create_directories(dir);
  ASSERT_NE(allowedOn(dir), test::userAndSystem()) << "the folder starts with the access it inherits";
  transcriptWriter writer(transcriptPath(dir, "20261217-015000-3fa9"), {});
  ASSERT_TRUE(writer.append(makeMessage("user", "hello")));
  EXPECT_EQ(allowedOn(dir), test::userAndSystem());
  EXPECT_EQ(allowedOn(transcriptPath(dir, "20261217-015000-3fa9")), test::userAndSystem());
}

}  // namespace
}  // namespace tolvo
