/*
 * Turns the list of changes a command made in its sandbox view into the text of the question put
 * to the user, and into bracketed accounts of how it ended. changeLines gives the short listing;
 * commandChangeListing adds a preview per file, read from the view's upper directory and compared
 * with the project root, and holds back detail when entries or text exceed the paging limits.
 * Previews point into texts owned by the caller's listingTexts, so that object must outlive the
 * listing. notUndoable warns of what an undo could not restore, and the account functions word the
 * three outcomes: nothing changed, declined, applied.
 */
#include "workspace/command_changes.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "core/config.h"
#include "platform/files.h"
#include "util/paths.h"
#include "util/strings.h"
#include "workspace/file_tools.h"
#include "workspace/write_preview.h"

namespace tolvo {
namespace {
namespace fs = std::filesystem;
using sandbox::changeKind;
using sandbox::entryKind;
using sandbox::overlayChange;

// The mask leaves at most four octal digits, so the result always fits the buffer; file type bits
// are dropped, and 0100644 gives "644".
std::string octalMode(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%o", mode & 07777);
  return text;
}

// Zero takes the plural form: 0 gives "0 files", 1 gives "1 file".
std::string countWith(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What the command made or changed at one place, as one line.
std::string madeLine(const overlayChange& change) {
  const sandbox::entryShape& after = change.after;
  const std::string path = change.relative;
  std::string line;
  switch (after.kind) {
    case entryKind::directory:
      // A directory on both sides can only differ in its mode. Over any other kind it counts as
      // created, and the deletion line for the old entry says "(replaced, below)".
      if (change.before.kind == entryKind::directory)
        return "mode " + path + "/ " + octalMode(change.before.mode) + " → " + octalMode(after.mode);
      return "created " + path + "/";
    case entryKind::link:
      if (change.before.kind == entryKind::link)
        return "changed " + path + " → " + after.linkTarget + " (a symbolic link, was → " + change.before.linkTarget +
               ")";
      return "created " + path + " → " + after.linkTarget + " (a symbolic link, never followed)";
    case entryKind::file: break;
    // These kinds have no wording and give an empty line; callers filter out entries whose after
    // kind is none before they call.
    case entryKind::none:
    case entryKind::other: return "";
  }
  const std::string size = sizeLabel(static_cast<std::int64_t>(after.size));
  // Tested first because a mode-only change also has a file on both sides, and would otherwise be
  // worded as a change of content with two sizes.
  if (change.modeOnly) line = "mode " + path + " " + octalMode(change.before.mode) + " → " + octalMode(after.mode);
  else if (change.before.kind == entryKind::file)
    line = "changed " + path + " (" + sizeLabel(static_cast<std::int64_t>(change.before.size)) + " → " + size + ")";
  else line = "created " + path + " (" + size + ")";
  // Content and mode both changed, so the mode is added to the size line, as in ", mode 644 →
  // 755".
  if (!change.modeOnly && change.before.kind == entryKind::file && change.before.mode != after.mode)
    line += ", mode " + octalMode(change.before.mode) + " → " + octalMode(after.mode);
  if (change.hardLinked) line += ", a hard link: applied as a file of its own";
  // 07000 covers the set-user-ID, set-group-ID and sticky bits. A mode of 04755 leaves 04000 here,
  // so the note is added.
  if ((after.mode & 07000) != 0) line += ", without its set-ID and sticky bits";
  return line;
}

// Made or changed entries summed up by the first directory of their path.
std::vector<std::string> summedUp(const std::vector<const overlayChange*>& made) {
  // Each entry raises exactly one of the three counters, so together they equal the size of
  // entries; the pointers are kept so that a group of one can still be named.
  struct tally {
    std::size_t createdFiles = 0, createdOther = 0, changed = 0;
    std::vector<const overlayChange*> entries;
  };
  std::map<std::string, tally> byDirectory;
  for (const overlayChange* change : made) {
    // Without a slash find gives npos and substr keeps the whole name, so a top-level file forms
    // its own group. "src/a/b.c" and the directory entry "src" both land in "src".
    const std::size_t slash = change->relative.find('/');
    tally& group = byDirectory[change->relative.substr(0, slash)];
    group.entries.push_back(change);
    // Only the same kind on both sides is a change. A link replaced by a file counts as a created
    // file, matching the wording of madeLine.
    if (change->before.kind != entryKind::none && change->before.kind == change->after.kind) ++group.changed;
    else if (change->after.kind == entryKind::file) ++group.createdFiles;
    else ++group.createdOther;
  }
  std::vector<std::string> lines;
  for (const auto& [directory, group] : byDirectory) {
    // A lone entry gets its full line, which also keeps a top-level file from being described as a
    // directory with something under it.
    if (group.entries.size() == 1) {
      lines.push_back(madeLine(*group.entries.front()));
      continue;
    }
    const std::string under = " under " + directory + "/";
    if (group.createdFiles > 0) lines.push_back(countWith(group.createdFiles, "file", "files") + " created" + under);
    if (group.createdOther > 0)
      lines.push_back(countWith(group.createdOther, "directory or link", "directories and links") + " created" + under);
    if (group.changed > 0) lines.push_back(countWith(group.changed, "entry", "entries") + " changed" + under);
  }
  return lines;
}

// A file's new content and what the project holds, which its preview
// points into.
struct fileTexts : heldPreview {
  std::string after;
  // The default is a successful, empty result. It stands for the old side whenever the project
  // held no file at that path.
  Result<platform::containedFile> before = platform::containedFile{};
};

// Reads through openContained rather than by joining the paths. Note the opposite senses: a true
// result from openContained means failure, while readHead returns false on failure. Either one
// yields no value.
std::optional<std::string> readViewFile(const fs::path& root, const std::string& relative, std::size_t limit) {
  platform::containedReader file;
  std::string content;
  if (platform::openContained({root, pathFromUtf8(relative), {}}, file)) return std::nullopt;
  if (!file.readHead(limit, content)) return std::nullopt;
  return content;
}

// One file's preview, read from the view and the project now.
std::unique_ptr<heldPreview> readFilePreview(const fs::path& upper, const fs::path& root, const overlayChange& change) {
  auto texts = std::make_unique<fileTexts>();
  const auto content = readViewFile(upper, change.relative, maxComparedBytes);
  // Not fatal: the preview carries only a summary and no hunks, so commandChangeListing files it
  // among the summaries.
  if (!content) {
    texts->change.summary = "its new content could not be read";
    return texts;
  }
  // The text must be in its final place before writePreview runs, since the preview points into
  // it. Returning a unique_ptr lets ownership move without moving the strings.
  texts->after = *content;
  if (change.before.kind == entryKind::file)
    texts->before =
        platform::readContained(root, pathFromUtf8(change.relative), maxComparedBytes, settingsOutOfReach());
  texts->change = writePreview(texts->before, texts->after);
  return texts;
}

// Bytes of the files' texts a whole listing would read: both sides of each
// file small enough to compare.
std::uint64_t comparedBytes(const sandbox::overlayChanges& changes) {
  std::uint64_t bytes = 0;
  for (const overlayChange& change : changes.changes) {
    if (change.after.kind != entryKind::file || change.modeOnly || change.after.size > maxComparedBytes) continue;
    bytes += change.after.size;
    // The old side is capped because readFilePreview reads it with the same limit: a huge old file
    // replaced by 100 bytes adds 100 plus maxComparedBytes.
    if (change.before.kind == entryKind::file) bytes += std::min<std::uint64_t>(change.before.size, maxComparedBytes);
  }
  return bytes;
}

// Each entry on a line of its own, deletions first; empty when changeLines
// already lists each (nothing summed up, no deleted directory's contents
// counted).
std::vector<std::string> everyChangeLine(const sandbox::overlayChanges& changes) {
  std::vector<std::string> lines;
  // Set once a deletion lies inside a deleted directory, which changeLines folds into a count
  // instead of naming.
  bool counted = false;
  for (const overlayChange& change : changes.changes) {
    if (!sandbox::removes(change)) continue;
    // A retargeted link is told once, by madeLine as "changed", not as a deletion followed by a
    // creation.
    if (change.before.kind == entryKind::link && change.after.kind == entryKind::link) continue;
    counted = counted || change.insideDeleted;
    lines.push_back("deleted " + change.relative + (change.before.kind == entryKind::directory ? "/" : "") +
                    (change.after.kind != entryKind::none ? " (replaced, below)" : ""));
  }
  std::size_t made = 0;
  for (const overlayChange& change : changes.changes) {
    if (change.after.kind == entryKind::none) continue;
    ++made;
    lines.push_back(madeLine(change));
  }
  // The lines are worth returning only if the short listing hid something: contents of a deleted
  // directory, or more made entries than maxListedChanges.
  if (!counted && made <= maxListedChanges) return {};
  return lines;
}

std::string tooManyToShow(std::size_t entries, std::uint64_t text) {
  return "These changes are too many to show in full: " + countWith(entries, "entry", "entries") + " and " +
         sizeLabel(static_cast<std::int64_t>(text)) + " of text to compare, where this question shows at most " +
         std::to_string(maxPagedEntries) + " entries and " + sizeLabel(static_cast<std::int64_t>(maxPagedTextBytes)) +
         ". A yes applies all of them, the ones not shown too; a no, the default, discards them.";
}

}  // namespace

std::vector<std::string> changeLines(const sandbox::overlayChanges& changes) {
  std::vector<std::string> lines;
  const auto& all = changes.changes;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const overlayChange& change = all[i];
    if (change.insideDeleted || !sandbox::removes(change)) continue;
    if (change.before.kind == entryKind::link && change.after.kind == entryKind::link) continue;
    // Relies on the order of the list: the contents of a deleted directory follow it directly.
    // "old" followed by three such entries gives "deleted old/ and the 3 entries in it"; the outer
    // loop then skips those three by their insideDeleted flag.
    std::size_t inside = 0;
    while (i + 1 + inside < all.size() && all[i + 1 + inside].insideDeleted) ++inside;
    std::string line = "deleted " + change.relative + (change.before.kind == entryKind::directory ? "/" : "");
    if (inside > 0) line += " and the " + countWith(inside, "entry", "entries") + " in it";
    if (change.after.kind != entryKind::none) line += " (replaced, below)";
    lines.push_back(line);
  }
  std::vector<const overlayChange*> made;
  for (const overlayChange& change : all)
    if (change.after.kind != entryKind::none) made.push_back(&change);
  // Only made or changed entries count towards the limit; deletions and refusals are listed
  // however many there are.
  if (made.size() <= maxListedChanges)
    for (const overlayChange* change : made) lines.push_back(madeLine(*change));
  else
    for (std::string& line : summedUp(made)) lines.push_back(std::move(line));
  for (const sandbox::refusedEntry& refused : changes.refused)
    lines.push_back("not applied: " + refused.relative + " (" + refused.what + ")");
  return lines;
}

changeListing commandChangeListing(const sandbox::overlayChanges& changes, const fs::path& upper, const fs::path& root,
                                   listingTexts& texts) {
  changeListing listing;
  listing.lines = changeLines(changes);
  const std::size_t entries = changes.changes.size() + changes.refused.size();
  const std::uint64_t text = comparedBytes(changes);
  // Everything is read only when all of it can be paged through; otherwise
  // the first screenful alone, as few files as it shows.
  const bool whole = entries <= maxPagedEntries && text <= maxPagedTextBytes;
  if (whole) listing.everyEntry = everyChangeLine(changes);
  else listing.tooMany = tooManyToShow(entries, text);
  std::vector<changeListing::file> diffs;
  std::vector<changeListing::file> summaries;
  std::size_t examined = 0;
  for (const overlayChange& change : changes.changes) {
    if (change.after.kind != entryKind::file || change.modeOnly) continue;
    // The counter rises only when not everything is read. Reading then stops after
    // maxExaminedFiles candidates or once maxDiffedFiles diffs are found, and each later file is
    // just counted.
    if (!whole && (++examined > maxExaminedFiles || diffs.size() == maxDiffedFiles)) {
      ++listing.filesLeftOut;
      continue;
    }
    if (change.after.size > maxComparedBytes) {
      summaries.push_back({change.relative,
                           {"file too large to show, " + sizeLabel(static_cast<std::int64_t>(change.after.size)), {}}});
      continue;
    }
    // Even a file beyond the first screenful is read here, because only its preview tells whether
    // it belongs with the diffs or the summaries.
    std::unique_ptr<heldPreview> read = readFilePreview(upper, root, change);
    if (read->change.hunks.empty()) {
      summaries.push_back({change.relative, std::move(read->change)});
      continue;
    }
    // Reached only when the whole listing is read, as the check above stops earlier otherwise. The
    // lambda copies both paths and the change, so it does not depend on the arguments of this
    // call; the texts just read are freed on continue.
    if (diffs.size() >= maxDiffedFiles) {
      // A diff of the rest: read again when the question shows it, so that
      // only the first screenful's texts are held.
      diffs.push_back({change.relative, {}, [upper, root, change] { return readFilePreview(upper, root, change); }});
      continue;
    }
    // The preview moves into the listing while its texts move to the caller. Moving the unique_ptr
    // leaves the strings where they are, so the hunks stay valid.
    diffs.push_back({change.relative, std::move(read->change)});
    texts.held.push_back(std::move(read));
  }
  // The first screenful: the first diffs, then summaries up to twice as
  // many files in all; the rest after them in the same order.
  const std::size_t firstDiffs = std::min(diffs.size(), maxDiffedFiles);
  // Unused diff places go to summaries: with a limit of 5, two diffs leave room for 8 summaries.
  // The subtraction cannot wrap, since firstDiffs is at most maxDiffedFiles.
  const std::size_t firstSummaries = std::min(summaries.size(), maxDiffedFiles * 2 - firstDiffs);
  const auto take = [&](std::vector<changeListing::file>& from, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) listing.files.push_back(std::move(from[i]));
  };
  take(diffs, 0, firstDiffs);
  take(summaries, 0, firstSummaries);
  // Taken before the rest is appended, so it marks where the first screenful ends.
  listing.firstFiles = listing.files.size();
  if (whole) {
    take(diffs, firstDiffs, diffs.size());
    take(summaries, firstSummaries, summaries.size());
  } else {
    // Diffs never exceed maxDiffedFiles in this case, so only summaries can be left over; they
    // join the files the loop passed by.
    listing.filesLeftOut += summaries.size() - firstSummaries;
  }
  return listing;
}

// An empty string means nothing stands in the way of an undo. Entries that were not files before
// are passed over.
std::string notUndoable(const sandbox::overlayChanges& changes, const fs::path& root, undoPort& undo) {
  std::vector<std::string> tooLarge;
  std::uintmax_t copies = 0;
  for (const overlayChange& change : changes.changes) {
    if (change.before.kind != entryKind::file) continue;
    // A file is either named as too large or, if it is deleted or replaced by another kind, added
    // to the space its copy needs. Files merely rewritten do not count towards that total, which
    // is compared with the room as a sum.
    if (!undo.canUndoWrite(root, pathFromUtf8(change.relative))) tooLarge.push_back(change.relative);
    else if (change.after.kind != entryKind::file) copies += change.before.size;
  }
  std::vector<std::string> reasons;
  if (!tooLarge.empty()) reasons.push_back("larger than it keeps: " + joinStrings(tooLarge, ", "));
  if (copies > undo.roomForCopies())
    reasons.push_back("the copies of the files it deletes would take " + sizeLabel(static_cast<std::int64_t>(copies)) +
                      ", more than the " + sizeLabel(static_cast<std::int64_t>(undo.roomForCopies())) +
                      " it keeps for a turn");
  if (reasons.empty()) return "";
  return "/undo cannot take all of this back: " + joinStrings(reasons, "; ");
}

std::string nothingChangedAccount() { return "[the command changed no files in the project]"; }

// The reason is quoted only when the user gave one; the lines follow so that the account still
// says what was discarded.
std::string declinedAccount(const std::vector<std::string>& lines, const std::string& reason) {
  return "[the command's changes were not applied: the user declined them" +
         (reason.empty() ? std::string() : " (\"" + reason + "\")") + ", and the project is as it was. They were:\n" +
         joinStrings(lines, "\n") + "]";
}

// Partial success is still worded as applied: the count covers what went in, then come the entries
// left alone and those that failed, each with its reason. The aside directory is named only if
// versions were kept there.
std::string appliedAccount(const sandbox::applyReport& report, const fs::path& asideDir) {
  std::string text =
      "[the command's changes were applied to the project (" + countWith(report.applied, "entry", "entries") + ")";
  if (!report.changedMeanwhile.empty()) {
    text += "; left as they are, because they changed in the project while the command ran: " +
            joinStrings(report.changedMeanwhile, ", ");
    if (report.keptAside) text += " (the command's versions are kept in " + utf8FromPath(asideDir) + ")";
  }
  for (const sandbox::failedChange& failed : report.failed)
    text += "; not applied: " + failed.relative + " (" + failed.reason + ")";
  return text + "]";
}

}  // namespace tolvo
