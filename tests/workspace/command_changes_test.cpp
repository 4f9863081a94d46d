// A command's changes as the question and the model are told them, from
// change lists made by hand.
#include "workspace/command_changes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/tool_bench.h"
#include "terminal/marked_text.h"
#include "workspace/write_preview.h"

namespace tolvo {
namespace {
namespace fs = std::filesystem;
using sandbox::entryKind;
using sandbox::overlayChange;

// Feeds hand-built overlay changes to the functions that describe them and compares the results
// with exact lines, counts and messages. A default-constructed shape stands for no entry, so a
// change with an empty before is a creation and one with an empty after is a deletion. changeLines
// works from the change list alone, while commandChangeListing also takes the directory with the
// new contents, the project root and a listingTexts for the text of the first diffs. Tests that
// expect a diff write the file under upper/ first; where sizes decide, nothing is put on disk.
sandbox::entryShape shape(entryKind kind, unsigned mode = 0644, std::uint64_t size = 0, std::string target = "") {
  return {kind, mode, size, std::move(target)};
}

// The flags modeOnly, hardLinked and insideDeleted keep their defaults here; a test that needs one
// sets it on the returned value before adding it to the list.
overlayChange change(std::string relative, sandbox::entryShape before, sandbox::entryShape after) {
  overlayChange made;
  made.relative = std::move(relative);
  made.before = std::move(before);
  made.after = std::move(after);
  return made;
}

// The paths are distinct but share one parent directory, which the summing tests rely on: 30 of
// these under build become the single line "30 files created under build/" once the list is past
// the limit.
sandbox::overlayChanges createdFiles(std::size_t count, const std::string& dir) {
  sandbox::overlayChanges changes;
  for (std::size_t i = 0; i < count; ++i)
    changes.changes.push_back(change(dir + "/f" + std::to_string(i), {}, shape(entryKind::file, 0644, 2)));
  return changes;
}

// The upper directory named here is not created, so the lines can come from the change records
// alone.
std::vector<std::string> everyEntryOf(const sandbox::overlayChanges& changes) {
  test::TempDir dir;
  listingTexts texts;
  return commandChangeListing(changes, dir.path() / "upper", dir.path(), texts).everyEntry;
}

// Ten changes and one refusal give eleven lines. The file inside src is folded into its parent's
// line, which takes one away, and the file replaced by a directory needs two, which adds one back.
// The order is that of the change list, with the refusal last.
TEST(CommandChanges, EachKindOfChangeHasItsLine) {
  sandbox::overlayChanges changes;
  changes.changes.push_back(change("src", shape(entryKind::directory, 0755), {}));
  overlayChange inside = change("src/a.c", shape(entryKind::file), {});
  // The flag marks an entry that went with its directory: it is counted in "the 1 entry in it" and
  // gets no line of its own here.
  inside.insideDeleted = true;
  changes.changes.push_back(inside);
  // A change of kind is told as two steps, the deletion of the file and then the creation of the
  // directory, so that the loss of the old content is visible.
  changes.changes.push_back(change("old", shape(entryKind::file, 0644, 3), shape(entryKind::directory, 0755)));
  // Size and mode both differ, so one line has to carry both.
  changes.changes.push_back(change("README", shape(entryKind::file, 0644, 8), shape(entryKind::file, 0600, 16)));
  overlayChange modeOnly = change("run.sh", shape(entryKind::file, 0644, 4), shape(entryKind::file, 0755, 4));
  // With the flag set the line leaves out the sizes, which are 4 on both sides, and begins with
  // the word mode.
  modeOnly.modeOnly = true;
  changes.changes.push_back(modeOnly);
  // The target points out of the project. It is printed as it stands, and the line tells the
  // reader that the link is not followed.
  changes.changes.push_back(change("out", {}, shape(entryKind::link, 0, 0, "../../etc/passwd")));
  changes.changes.push_back(change("cur", shape(entryKind::link, 0, 0, "a"), shape(entryKind::link, 0, 0, "b")));
  overlayChange twin = change("twin", {}, shape(entryKind::file, 0644, 1));
  twin.hardLinked = true;
  changes.changes.push_back(twin);
  // 04755 has the set-user-ID bit on top of 755. The line has to say that this bit is dropped,
  // since the applied file will differ from the one the command made.
  changes.changes.push_back(change("suid", {}, shape(entryKind::file, 04755, 1)));
  // modeOnly is not set here: for a directory on both sides, differing modes are enough for a mode
  // line.
  changes.changes.push_back(change("d2", shape(entryKind::directory, 0755), shape(entryKind::directory, 0700)));
  changes.refused.push_back({"pipe", "a named pipe"});
  EXPECT_EQ(changeLines(changes), (std::vector<std::string>{
                                      "deleted src/ and the 1 entry in it",
                                      "deleted old (replaced, below)",
                                      "created old/",
                                      "changed README (8 B → 16 B), mode 644 → 600",
                                      "mode run.sh 644 → 755",
                                      "created out → ../../etc/passwd (a symbolic link, never followed)",
                                      "changed cur → b (a symbolic link, was → a)",
                                      "created twin (1 B), a hard link: applied as a file of its own",
                                      "created suid (1 B), without its set-ID and sticky bits",
                                      "mode d2/ 755 → 700",
                                      "not applied: pipe (a named pipe)",
                                  }));
}

TEST(CommandChanges, UpToTheLimitEveryEntryIsListedAndPastItTheyAreSummedUpByDirectory) {
  // At exactly the limit there is still one line for each file. One more sums up the whole list,
  // not just the entry that is over.
  EXPECT_EQ(changeLines(createdFiles(maxListedChanges, "build")).size(), maxListedChanges);
  EXPECT_EQ(changeLines(createdFiles(maxListedChanges + 1, "build")),
            std::vector<std::string>{std::to_string(maxListedChanges + 1) + " files created under build/"});
  // The entries come to 30 + 4 = 34, which is past the limit. Under build/ files are counted apart
  // from the directory, giving two lines; the two edits under src/ share one. README has no
  // directory to be summed under, so it keeps its full line, and it comes first although it was
  // added after the build entries.
  auto mixed = createdFiles(30, "build");
  mixed.changes.push_back(change("build/obj", {}, shape(entryKind::directory, 0755)));
  mixed.changes.push_back(change("README", shape(entryKind::file, 0644, 1), shape(entryKind::file, 0644, 2)));
  mixed.changes.push_back(change("src/a.c", shape(entryKind::file, 0644, 1), shape(entryKind::file, 0644, 2)));
  mixed.changes.push_back(change("src/b.c", shape(entryKind::file, 0644, 1), shape(entryKind::file, 0644, 2)));
  EXPECT_EQ(changeLines(mixed),
            (std::vector<std::string>{"changed README (1 B → 2 B)", "30 files created under build/",
                                      "1 directory or link created under build/", "2 entries changed under src/"}));
}

TEST(CommandChanges, TextDiffsComeFirstAndOnlyAFewAreKept) {
  test::TempDir dir;
  const fs::path upper = dir.path() / "upper";
  const fs::path root = dir.path() / "project";
  fs::create_directories(root);
  sandbox::overlayChanges changes;
  // A binary file first, then one over the compared size, then text files
  // past the number shown.
  dir.write("upper/a.bin", std::string("\0\1\2", 3));
  changes.changes.push_back(change("a.bin", {}, shape(entryKind::file, 0644, 3)));
  // This file is not written to disk: the recorded size, one byte over the limit, is enough for
  // its summary.
  changes.changes.push_back(change("b.big", {}, shape(entryKind::file, 0644, maxComparedBytes + 1)));
  for (std::size_t i = 0; i < maxDiffedFiles + 1; ++i) {
    // Adding 10 gives names of equal length, t10.txt up to t22.txt with maxDiffedFiles at 12, so
    // order by name and order of adding agree.
    const std::string name = "t" + std::to_string(i + 10) + ".txt";
    dir.write("upper/" + name, "line\n");
    changes.changes.push_back(change(name, {}, shape(entryKind::file, 0644, 5)));
  }
  listingTexts texts;
  const changeListing listing = commandChangeListing(changes, upper, root, texts);
  // The first screenful: the first diffs, then the summaries; the diff
  // past them follows in the rest.
  ASSERT_EQ(listing.files.size(), maxDiffedFiles + 3);
  // With maxDiffedFiles at 12, 15 files are listed and 14 come first: 12 diffs and 2 summaries.
  // Index 14 is then t22.txt, the thirteenth text file.
  EXPECT_EQ(listing.firstFiles, maxDiffedFiles + 2);
  for (std::size_t i = 0; i < maxDiffedFiles; ++i) EXPECT_FALSE(listing.files[i].change.hunks.empty()) << i;
  EXPECT_EQ(listing.files[maxDiffedFiles].path, "a.bin");
  EXPECT_EQ(listing.files[maxDiffedFiles].change.summary, "new binary file, 3 B");
  EXPECT_EQ(listing.files[maxDiffedFiles + 1].path, "b.big");
  // The extra byte disappears when the size is rounded to one decimal.
  EXPECT_EQ(listing.files[maxDiffedFiles + 1].change.summary, "file too large to show, 1.0 MB");
  EXPECT_EQ(listing.files[maxDiffedFiles + 2].path, "t" + std::to_string(maxDiffedFiles + 10) + ".txt");
  // Only the first screenful's texts are held: the rest's diff is read
  // when it is shown.
  EXPECT_TRUE(listing.files[maxDiffedFiles + 2].change.hunks.empty());
  // The next line calls read and dereferences its result, so the test has to end here if read is
  // not set.
  ASSERT_TRUE(listing.files[maxDiffedFiles + 2].read);
  EXPECT_FALSE(listing.files[maxDiffedFiles + 2].read()->change.hunks.empty());
  for (std::size_t i = 0; i < maxDiffedFiles + 2; ++i) EXPECT_FALSE(listing.files[i].read) << i;
  EXPECT_EQ(listing.filesLeftOut, 0u);
  EXPECT_TRUE(listing.tooMany.empty());
  EXPECT_EQ(texts.held.size(), maxDiffedFiles);
}

// Each bound of the listing at its exact value: the compared size, the
// files examined, the files listed.
TEST(CommandChanges, FilesAreComparedExaminedAndListedUpToTheirLimits) {
  test::TempDir dir;
  const fs::path upper = dir.path() / "upper";
  const fs::path root = dir.path() / "project";
  fs::create_directories(root);
  // The listingTexts ends with the call, so the checks below look at paths, counts, messages and
  // whether hunks are empty, not at the text inside a hunk.
  const auto listingOf = [&](const sandbox::overlayChanges& changes) {
    listingTexts texts;
    return commandChangeListing(changes, upper, root, texts);
  };

  // A file of exactly the compared size is shown as a diff.
  for (const std::size_t size : {maxComparedBytes, maxComparedBytes + 1}) {
    SCOPED_TRACE(size);
    // size - 1 letters and the line feed make exactly size bytes, the same as the recorded size
    // below.
    dir.write("upper/big.txt", std::string(size - 1, 'x') + "\n");
    sandbox::overlayChanges one;
    one.changes.push_back(change("big.txt", {}, shape(entryKind::file, 0644, size)));
    const changeListing listing = listingOf(one);
    ASSERT_EQ(listing.files.size(), 1u);
    EXPECT_EQ(listing.files[0].change.hunks.empty(), size > maxComparedBytes);
  }

  // 199 files too large to compare, two text files after them, then
  // directories up to `entries` in all.
  const auto many = [&](std::size_t entries) {
    sandbox::overlayChanges changes;
    for (std::size_t i = 0; i + 1 < maxExaminedFiles; ++i)
      changes.changes.push_back(
          change("huge" + std::to_string(i), {}, shape(entryKind::file, 0644, maxComparedBytes + 1)));
    // The recorded sizes match the texts written below, 14 and 22 bytes with their line feeds.
    // Together they are the 36 B in the message expected further down.
    changes.changes.push_back(change("t200.txt", {}, shape(entryKind::file, 0644, 14)));
    changes.changes.push_back(change("t201.txt", {}, shape(entryKind::file, 0644, 22)));
    // Directories raise the number of entries without adding files to compare, so the limit on
    // entries is reached while the files stay at 201. The current size in the name keeps the names
    // distinct, starting with d201.
    while (changes.changes.size() < entries)
      changes.changes.push_back(change("d" + std::to_string(changes.changes.size()), {}, shape(entryKind::directory)));
    return changes;
  };
  dir.write("upper/t200.txt", "two hundredth\n");
  dir.write("upper/t201.txt", "two hundred and first\n");
  // Up to the entries paged through, every file is looked at and follows
  // the first screenful, and every entry has its line.
  for (const std::size_t entries : {maxPagedEntries - 1, maxPagedEntries}) {
    SCOPED_TRACE(entries);
    const changeListing listing = listingOf(many(entries));
    EXPECT_TRUE(listing.tooMany.empty()) << listing.tooMany;
    ASSERT_EQ(listing.files.size(), maxExaminedFiles + 1);
    // Both diffs come first and 22 summaries fill the first screenful up to 24; the other 177
    // files follow.
    EXPECT_EQ(listing.firstFiles, maxDiffedFiles * 2);
    EXPECT_EQ(listing.files[0].path, "t200.txt");
    EXPECT_EQ(listing.files[1].path, "t201.txt");
    EXPECT_FALSE(listing.files[1].change.hunks.empty());
    EXPECT_EQ(listing.files[2].path, "huge0");
    EXPECT_EQ(listing.filesLeftOut, 0u);
    EXPECT_EQ(listing.everyEntry.size(), entries);
  }
  // Past them the first screenful alone: files past the first 200 are not
  // looked at (here the 200th is text), and it says that not all is shown.
  const changeListing examined = listingOf(many(maxPagedEntries + 1));
  ASSERT_EQ(examined.files.size(), maxDiffedFiles * 2);
  EXPECT_EQ(examined.firstFiles, examined.files.size());
  EXPECT_EQ(examined.files[0].path, "t200.txt");
  EXPECT_FALSE(examined.files[0].change.hunks.empty());
  // t201.txt is the 201st file and is not looked at here, so the second place goes to a summary
  // instead of its diff.
  EXPECT_EQ(examined.files[1].path, "huge0");
  // 200 + 1 - 24 = 177 files are counted as left out, the unexamined one among them.
  EXPECT_EQ(examined.filesLeftOut, maxExaminedFiles + 1 - maxDiffedFiles * 2);
  EXPECT_TRUE(examined.everyEntry.empty());
  // The entries alone cause this message: 2001 is one over, while 36 B is far below the limit on
  // text. The oversized files add nothing to the 36 B.
  EXPECT_EQ(examined.tooMany,
            "These changes are too many to show in full: 2001 entries and 36 B of text to compare, "
            "where this question shows at most 2000 entries and 4.0 MB. A yes applies all of them, "
            "the ones not shown too; a no, the default, discards them.");

  // Up to 24 files make the first screenful, diffs and summaries together.
  for (const std::size_t count : {maxDiffedFiles * 2, maxDiffedFiles * 2 + 1}) {
    SCOPED_TRACE(count);
    sandbox::overlayChanges summed;
    for (std::size_t i = 0; i < count; ++i)
      summed.changes.push_back(change("b" + std::to_string(i), {}, shape(entryKind::file, 0644, maxComparedBytes + 1)));
    const changeListing listing = listingOf(summed);
    EXPECT_EQ(listing.firstFiles, maxDiffedFiles * 2);
    // The 25th file is still listed, behind the first screenful, and so does not count as left
    // out.
    EXPECT_EQ(listing.files.size(), count);
    EXPECT_EQ(listing.filesLeftOut, 0u);
  }
}

// The text the question holds for its diffs, at its limit: both sides of
// every file small enough to compare.
TEST(CommandChanges, TheTextPagedThroughHasALimit) {
  test::TempDir dir;
  const fs::path upper = dir.path() / "upper";
  const fs::path root = dir.path() / "project";
  fs::create_directories(root);
  const std::uint64_t quarter = maxPagedTextBytes / 4;
  // If a quarter were larger than the compared size, the files below would not count towards the
  // total and the test would no longer reach the limit.
  static_assert(maxPagedTextBytes / 4 <= maxComparedBytes);
  for (const std::uint64_t extra : {0, 1}) {
    SCOPED_TRACE(extra);
    // A changed file (both sides count) and created ones; none is on disk,
    // so none is read: only their sizes decide.
    sandbox::overlayChanges changes;
    changes.changes.push_back(
        change("a", shape(entryKind::file, 0644, quarter), shape(entryKind::file, 0644, quarter)));
    changes.changes.push_back(change("b", {}, shape(entryKind::file, 0644, quarter)));
    changes.changes.push_back(change("c", {}, shape(entryKind::file, 0644, quarter - 1)));
    // The total is two quarters for a, one for b, one less a byte for c, and 1 + extra here:
    // exactly four quarters when extra is 0, and one byte over when it is 1.
    changes.changes.push_back(change("d", {}, shape(entryKind::file, 0644, 1 + extra)));
    // Too large to compare: not counted.
    changes.changes.push_back(change("e", {}, shape(entryKind::file, 0644, maxComparedBytes + 1)));
    listingTexts texts;
    const changeListing listing = commandChangeListing(changes, upper, root, texts);
    EXPECT_EQ(listing.tooMany.empty(), extra == 0) << listing.tooMany;
    // Five files fit in the first screenful, so they are listed even when the text is over the
    // limit.
    EXPECT_EQ(listing.files.size(), 5u);
  }
}

// Each entry has a line of its own in the rest, but only when the first
// lines sum some up: a deleted directory's contents, or many entries.
TEST(CommandChanges, EveryEntryHasALineWhenTheFirstLinesSumSomeUp) {
  sandbox::overlayChanges plain = createdFiles(maxListedChanges, "build");
  // At the limit the first lines already name each file, so a second list would only repeat them.
  EXPECT_TRUE(everyEntryOf(plain).empty());
  plain.changes.push_back(change("build/one-more", {}, shape(entryKind::file, 0644, 2)));
  const std::vector<std::string> each = everyEntryOf(plain);
  ASSERT_EQ(each.size(), maxListedChanges + 1);
  EXPECT_EQ(each.front(), "created build/f0 (2 B)");
  EXPECT_EQ(each.back(), "created build/one-more (2 B)");

  sandbox::overlayChanges deleted;
  deleted.changes.push_back(change("src", shape(entryKind::directory, 0755), {}));
  overlayChange inside = change("src/a.c", shape(entryKind::file), {});
  inside.insideDeleted = true;
  deleted.changes.push_back(inside);
  deleted.changes.push_back(change("old", shape(entryKind::file, 0644, 3), shape(entryKind::directory, 0755)));
  // Three changes give four lines: src/a.c now has its own, and old still takes two.
  EXPECT_EQ(everyEntryOf(deleted), (std::vector<std::string>{"deleted src/", "deleted src/a.c",
                                                             "deleted old (replaced, below)", "created old/"}));
  // Without src/a.c the deleted directory has no contents to count, so the first lines hide
  // nothing.
  deleted.changes.erase(deleted.changes.begin() + 1);
  EXPECT_TRUE(everyEntryOf(deleted).empty()) << "nothing counted, nothing summed up";
}

TEST(CommandChanges, BlanksThatCouldHideAPathsEndAreMarkedAndLongLinesWrap) {
  changeListing listing;
  // The listing is filled by hand because this test is about how lines are shown, not how they are
  // made. The first line ends in two blanks, and the second is longer than the 100 cells allowed.
  listing.lines = {"deleted notes.txt  ", "created " + std::string(150, 'x') + " (1 B)"};
  const std::string shown = test::plainText(listing);
  EXPECT_EQ(shown.find("notes.txt  "), std::string::npos) << shown;
  EXPECT_NE(shown.find("notes.txt␠×2"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\n  ┊"), std::string::npos) << shown;
  // Width is measured in cells, not bytes, because the marks put into the text take several bytes
  // in UTF-8.
  for (std::size_t start = 0, end; (end = shown.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(cellsOf(shown.substr(start, end - start)), 100u) << shown.substr(start, end - start);
}

TEST(CommandChanges, TheAccountOfAppliedChangesNamesWhatWasLeftAndWhy) {
  sandbox::applyReport report;
  report.applied = 3;
  // The directory /k is passed here too but not mentioned, since keptAside is not set.
  EXPECT_EQ(appliedAccount(report, "/k"), "[the command's changes were applied to the project (3 entries)]");
  // One entry must give the singular, "1 entry".
  report.applied = 1;
  report.changedMeanwhile = {"a.txt", "b.txt"};
  // This adds the note about the kept versions, placed right after the paths that were left as
  // they are.
  report.keptAside = true;
  report.failed = {{"c", "Permission denied"}};
  EXPECT_EQ(appliedAccount(report, "/k"),
            "[the command's changes were applied to the project (1 entry); left as they are, because they changed in "
            "the project while the command ran: a.txt, b.txt (the command's versions are kept in /k); not applied: c "
            "(Permission denied)]");
  EXPECT_EQ(declinedAccount({"deleted x"}, ""),
            "[the command's changes were not applied: the user declined them, and the project is as it was. They "
            "were:\ndeleted x]");
  EXPECT_EQ(nothingChangedAccount(), "[the command changed no files in the project]");
}

}  // namespace
}  // namespace tolvo
