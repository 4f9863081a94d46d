/*
 * Applies overlay changes to the project in two passes: a backward one that removes, then a
 * forward one that makes and writes. Before an entry is touched, its place is compared with what
 * the command started from; a place that differs, or where a step fails, goes into a shared set of
 * blocked paths. That set keeps the directories above it from being removed and stops anything at
 * or below it from being made. The undo store, when there is one, is told of each step before the
 * project is touched.
 */
#include "sandbox/change_apply.h"

#include <cerrno>
#include <set>
#include <string_view>

#include "platform/contained_edits.h"
#include "platform/files.h"
#include "util/paths.h"

namespace tolvo::sandbox {
namespace {
namespace fs = std::filesystem;
using platform::containedEntry;

entryKind kindNow(const platform::containedStatus& now) {
  if (!now.exists) return entryKind::none;
  switch (now.what) {
    case containedEntry::type::file: return entryKind::file;
    case containedEntry::type::directory: return entryKind::directory;
    case containedEntry::type::link: return entryKind::link;
    case containedEntry::type::other: break;
  }
  return entryKind::other;
}

class changeApplier {
 public:
  explicit changeApplier(const applyRequest& request) : request_(request) {}

  // Relies on the list naming a directory before what it holds. With d and d/f, the backward pass
  // removes d/f and then d, and the forward pass makes d and then d/f.
  applyReport run() {
    const auto& changes = request_.changes.changes;
    for (auto it = changes.rbegin(); it != changes.rend(); ++it)
      if (removes(*it)) removeEntry(*it);
    for (const overlayChange& change : changes)
      if (change.after.kind != entryKind::none && !blockedAt(change.relative)) putEntry(change);
    // One flush for all the files, not one each.
    if (report_.applied > 0)
      if (auto flushed = platform::flushWrites(request_.root); !flushed)
        report_.failed.push_back({".", flushed.error().message});
    // Moved out, so an applier is good for one run.
    return std::move(report_);
  }

 private:
  platform::containedPlace projectPlace(const std::string& relative) const {
    return {request_.root, pathFromUtf8(relative), request_.refusedFiles};
  }

  // Whether the place or a directory above it was left as it is.
  bool blockedAt(const std::string& relative) const {
    // Tries the path, then each parent: a/b/c, a/b, a. A path without a slash is the last one
    // tried.
    for (std::string_view path = relative;;) {
      if (blocked_.count(std::string(path))) return true;
      const std::size_t slash = path.rfind('/');
      if (slash == std::string_view::npos) return false;
      path = path.substr(0, slash);
    }
  }

  // Whether something below the directory was left as it is.
  bool blockedBelow(const std::string& relative) const {
    // In the sorted set, the paths that start with "a/" stand together from the first one not less
    // than "a/", so one lookup is enough. With a.txt and a/b blocked, a.txt sorts before "a/" and
    // the lookup lands on a/b.
    const auto next = blocked_.lower_bound(relative + "/");
    return next != blocked_.end() && next->starts_with(relative + "/");
  }

  bool changedMeanwhile(const overlayChange& change, const platform::containedStatus& now) const {
    const entryKind kind = kindNow(now);
    // The command made this entry, so whatever stands there now came meanwhile. Two directories do
    // not conflict: if both sides made build, its entries are judged one by one.
    if (change.before.kind == entryKind::none)
      return now.exists && !(kind == entryKind::directory && change.after.kind == entryKind::directory);
    // Also true when the entry is gone, since its kind is then none.
    if (kind != change.before.kind) return true;
    switch (kind) {
      case entryKind::directory: return false;  // what it holds decides
      case entryKind::link: return now.linkTarget != change.before.linkTarget;
      case entryKind::file: return now.size != change.before.size || now.changedAt > request_.startedAt;
      case entryKind::none:
      case entryKind::other: break;
    }
    return now.changedAt > request_.startedAt;
  }

  // Leaves the place as it is: named, and the command's file kept aside.
  void leave(const overlayChange& change) {
    // Blocked first, so the place counts as left even when keeping the command's version aside
    // fails below; the change is then in both changedMeanwhile and failed.
    blocked_.insert(change.relative);
    report_.changedMeanwhile.push_back(change.relative);
    if (change.after.kind != entryKind::file) return;
    platform::containedReader file;
    std::string content;
    if (auto failed = platform::openContained({request_.upper, pathFromUtf8(change.relative), {}}, file))
      return fail(change, "its version from the command could not be read: " + failed->reason);
    if (auto read = file.readHead(static_cast<std::size_t>(file.size()), content); !read)
      return fail(change, "its version from the command could not be read: " + read.error().message);
    const fs::path aside = request_.asideDir / pathFromUtf8(change.relative);
    Status kept = platform::createPrivateDirectories(aside.parent_path());
    if (kept) kept = platform::writePrivateFile(aside, content);
    if (!kept) return fail(change, "its version from the command could not be kept: " + kept.error().message);
    report_.keptAside = true;
  }

  void fail(const overlayChange& change, std::string reason) {
    blocked_.insert(change.relative);
    report_.failed.push_back({change.relative, std::move(reason)});
  }

  bool look(const overlayChange& change, platform::containedStatus& now) {
    if (auto failed = platform::statContained(projectPlace(change.relative), now)) {
      fail(change, failed->reason.empty() ? "it lies outside the project" : failed->reason);
      return false;
    }
    return true;
  }

  void removeEntry(const overlayChange& change) {
    platform::containedStatus now;
    if (!look(change, now)) return;
    // Asked before the directory's own state: the entry below is already in the report, so the
    // directory is blocked without being named again.
    if (blockedBelow(change.relative)) {
      blocked_.insert(change.relative);  // what is left below keeps it
      return;
    }
    if (changedMeanwhile(change, now)) return leave(change);
    if (request_.undo)
      request_.undo->beforeChange(request_.root, pathFromUtf8(change.relative), changedEntry::none, "");
    if (auto failed = platform::removeEntryContained(projectPlace(change.relative))) {
      // A directory that holds what was made in it meanwhile stays.
      if (failed->code == ENOTEMPTY) return leave(change);
      return fail(change, failed->reason);
    }
    // A replacement is counted by putEntry instead. A file that becomes a link is removed here,
    // uncounted, and adds 1 when the link is made.
    if (change.after.kind == entryKind::none) ++report_.applied;
  }

  void putEntry(const overlayChange& change) {
    platform::containedStatus now;
    // Places that removeEntry blocked do not get here, because run() skips them. A replacement
    // that arrives has therefore had its old entry removed.
    if (!look(change, now)) return;
    // A replaced entry was looked at before its removal.
    if (!removes(change) && changedMeanwhile(change, now)) return leave(change);
    const platform::containedPlace place = projectPlace(change.relative);
    const fs::path relative = pathFromUtf8(change.relative);
    std::optional<platform::containedError> failed;
    switch (change.after.kind) {
      case entryKind::directory:
        if (request_.undo) request_.undo->beforeChange(request_.root, relative, changedEntry::directory, "");
        failed = platform::makeDirectoryContained(place, change.after.mode);
        break;
      case entryKind::link:
        if (request_.undo)
          request_.undo->beforeChange(request_.root, relative, changedEntry::link, change.after.linkTarget);
        failed = platform::makeLinkContained(place, change.after.linkTarget);
        break;
      case entryKind::file: failed = putFile(change, place); break;
      case entryKind::none:
      case entryKind::other: return;
    }
    if (failed) return fail(change, failed->reason.empty() ? "it could not be made" : failed->reason);
    ++report_.applied;
  }

  // The command's file, read whole: one file at a time is in memory.
  std::optional<platform::containedError> putFile(const overlayChange& change, const platform::containedPlace& place) {
    platform::containedReader file;
    // Read for a mode-only change too, because beforeWrite is given the content either way.
    if (auto failed = platform::openContained({request_.upper, place.relative, {}}, file)) return failed;
    std::string content;
    if (auto read = file.readHead(static_cast<std::size_t>(file.size()), content); !read)
      return platform::containedError{platform::containedError::kind::read, read.error().message, 0};
    if (request_.undo) request_.undo->beforeWrite(request_.root, place.relative, content);
    // Set-ID bits never come along.
    const unsigned mode = change.after.mode & 0777;
    if (!change.modeOnly)
      if (auto failed = platform::writeContained({request_.root, place.relative, content, static_cast<fs::perms>(mode),
                                                  request_.refusedFiles, false, false}))
        return failed;
    // For a mode-only change this is the one step that alters the project's file.
    return platform::setModeContained(place, mode);
  }

  // Held by reference, so the request must outlive the applier.
  const applyRequest& request_;
  applyReport report_;
  std::set<std::string> blocked_;
};

}  // namespace

// A link counts as removed even when a link follows, so the new one is made at an empty place.
// File to file is false, as the file is written in place; file to directory is true.
bool removes(const overlayChange& change) {
  return change.before.kind != entryKind::none &&
         (change.after.kind != change.before.kind || change.before.kind == entryKind::link);
}

applyReport applyOverlayChanges(const applyRequest& request) { return changeApplier(request).run(); }

}  // namespace tolvo::sandbox
