#include "workspace/command_changes.h"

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

std::string octalMode(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%o", mode & 07777);
  return text;
}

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
      if (change.before.kind == entryKind::directory)
        return "mode " + path + "/ " + octalMode(change.before.mode) + " → " + octalMode(after.mode);
      return "created " + path + "/";
    case entryKind::link:
      if (change.before.kind == entryKind::link)
        return "changed " + path + " → " + after.linkTarget + " (a symbolic link, was → " + change.before.linkTarget +
               ")";
      return "created " + path + " → " + after.linkTarget + " (a symbolic link, never followed)";
    case entryKind::file: break;
    case entryKind::none:
    case entryKind::other: return "";
  }
  const std::string size = sizeLabel(static_cast<std::int64_t>(after.size));
  if (change.modeOnly) line = "mode " + path + " " + octalMode(change.before.mode) + " → " + octalMode(after.mode);
  else if (change.before.kind == entryKind::file)
    line = "changed " + path + " (" + sizeLabel(static_cast<std::int64_t>(change.before.size)) + " → " + size + ")";
  else line = "created " + path + " (" + size + ")";
  if (!change.modeOnly && change.before.kind == entryKind::file && change.before.mode != after.mode)
    line += ", mode " + octalMode(change.before.mode) + " → " + octalMode(after.mode);
  if (change.hardLinked) line += ", a hard link: applied as a file of its own";
  if ((after.mode & 07000) != 0) line += ", without its set-ID and sticky bits";
  return line;
}

// Made or changed entries summed up by the first directory of their path.
std::vector<std::string> summedUp(const std::vector<const overlayChange*>& made) {
  struct tally {
    std::size_t createdFiles = 0, createdOther = 0, changed = 0;
    std::vector<const overlayChange*> entries;
  };
  std::map<std::string, tally> byDirectory;
  for (const overlayChange* change : made) {
    const std::size_t slash = change->relative.find('/');
    tally& group = byDirectory[change->relative.substr(0, slash)];
    group.entries.push_back(change);
    if (change->before.kind != entryKind::none && change->before.kind == change->after.kind) ++group.changed;
    else if (change->after.kind == entryKind::file) ++group.createdFiles;
    else ++group.createdOther;
  }
  std::vector<std::string> lines;
  for (const auto& [directory, group] : byDirectory) {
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

std::optional<std::string> readViewFile(const fs::path& root, const std::string& relative, std::size_t limit) {
  platform::containedReader file;
  std::string content;
  if (platform::openContained({root, pathFromUtf8(relative), {}}, file)) return std::nullopt;
  if (!file.readHead(limit, content)) return std::nullopt;
  return content;
}

}  // namespace

std::vector<std::string> changeLines(const sandbox::overlayChanges& changes) {
  std::vector<std::string> lines;
  const auto& all = changes.changes;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const overlayChange& change = all[i];
    if (change.insideDeleted || !sandbox::removes(change)) continue;
    if (change.before.kind == entryKind::link && change.after.kind == entryKind::link) continue;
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
  std::vector<changeListing::file> summaries;
  std::size_t examined = 0;
  for (const overlayChange& change : changes.changes) {
    if (change.after.kind != entryKind::file || change.modeOnly) continue;
    const std::string size = sizeLabel(static_cast<std::int64_t>(change.after.size));
    if (++examined > maxExaminedFiles || listing.files.size() == maxDiffedFiles) {
      ++listing.filesLeftOut;
      continue;
    }
    if (change.after.size > maxComparedBytes) {
      summaries.push_back({change.relative, {"file too large to show, " + size, {}}});
      continue;
    }
    const auto content = readViewFile(upper, change.relative, maxComparedBytes);
    if (!content) {
      summaries.push_back({change.relative, {"its new content could not be read", {}}});
      continue;
    }
    texts.after.push_back(*content);
    texts.before.push_back(
        change.before.kind == entryKind::file
            ? platform::readContained(root, pathFromUtf8(change.relative), maxComparedBytes, settingsOutOfReach())
            : Result<platform::containedFile>(platform::containedFile{}));
    changePreview preview = writePreview(texts.before.back(), texts.after.back());
    if (preview.hunks.empty()) {
      // A summary points into nothing: its texts go at once.
      texts.after.pop_back();
      texts.before.pop_back();
      summaries.push_back({change.relative, std::move(preview)});
      continue;
    }
    listing.files.push_back({change.relative, std::move(preview)});
  }
  for (changeListing::file& summary : summaries) {
    if (listing.files.size() >= maxDiffedFiles * 2) {
      ++listing.filesLeftOut;
      continue;
    }
    listing.files.push_back(std::move(summary));
  }
  return listing;
}

std::string notUndoable(const sandbox::overlayChanges& changes, const fs::path& root, undoPort& undo) {
  std::vector<std::string> tooLarge;
  std::uintmax_t copies = 0;
  for (const overlayChange& change : changes.changes) {
    if (change.before.kind != entryKind::file) continue;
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

std::string declinedAccount(const std::vector<std::string>& lines, const std::string& reason) {
  return "[the command's changes were not applied: the user declined them" +
         (reason.empty() ? std::string() : " (\"" + reason + "\")") + ", and the project is as it was. They were:\n" +
         joinStrings(lines, "\n") + "]";
}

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
