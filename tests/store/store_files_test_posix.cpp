// What a session keeps is its owner's alone, and a full disk is an error
// the session can report, not a crash.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "store/session_paths.h"
#include "store/transcript_reader.h"
#include "store/transcript_writer.h"
#include "store/undo_store.h"
#include "support/temp_dir.h"

namespace tolvo {
namespace {
namespace fs = std::filesystem;

unsigned modeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(StoreFiles, TranscriptsUndoCopiesAndTheirFoldersAreOwnerOnly) {
  test::TempDir home;
  const fs::path dir = home.path() / ".tolvo" / "sessions";
  const mode_t previous = ::umask(0);  // whatever the umask, the modes are the store's own
  transcriptWriter writer(transcriptPath(dir, "20261217-015000-3fa9"), {});
  const Status appended = writer.append(makeMessage("user", "hello"));

  test::TempDir work;
  work.write("notes.md", "before\n");
  undoStore store(undoCopiesPath(dir, "20261217-015000-3fa9"), [](const std::string&) {});
  store.beginTurn();
  store.beforeWrite(work.path(), "notes.md", "after\n");
  ::umask(previous);

  ASSERT_TRUE(appended) << appended.error().message;
  EXPECT_EQ(modeOf(home.path() / ".tolvo"), 0700u);
  EXPECT_EQ(modeOf(dir), 0700u);
  EXPECT_EQ(modeOf(transcriptPath(dir, "20261217-015000-3fa9")), 0600u);
  const fs::path copies = undoCopiesPath(dir, "20261217-015000-3fa9");
  EXPECT_EQ(modeOf(copies), 0700u);
  ASSERT_FALSE(fs::is_empty(copies));
  for (const auto& entry : fs::directory_iterator(copies)) EXPECT_EQ(modeOf(entry.path()), 0600u) << entry.path();
}

TEST(StoreFiles, AnOpenSessionsFolderIsClosedToOthersWhenATranscriptBegins) {
  test::TempDir home;
  const fs::path dir = home.path() / "sessions";
  fs::create_directories(dir);
  fs::permissions(dir, fs::perms::all);
  transcriptWriter writer(transcriptPath(dir, "20261217-015000-3fa9"), {});
  ASSERT_TRUE(writer.append(makeMessage("user", "hello")));
  EXPECT_EQ(modeOf(dir), 0700u);
}

TEST(StoreFiles, AFullDiskFailsTheAppendWithTheSystemsReason) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  test::TempDir home;
  const fs::path path = home.path() / "20261217-015000-3fa9.jsonl";
  fs::create_symlink("/dev/full", path);
  transcriptWriter writer = transcriptWriter::continuing(path, 0);
  const Status appended = writer.append(makeMessage("user", std::string(100000, 'x')));
  ASSERT_FALSE(appended);
  EXPECT_NE(appended.error().message.find("No space left on device"), std::string::npos) << appended.error().message;
}

}  // namespace
}  // namespace tolvo
