/*
 * Looks at and changes single directory entries below a root without following a link that stands
 * at the entry itself. Each entry operation first has walkToEntry open the directory that holds
 * the entry, then acts on the entry by name relative to that descriptor, so renaming a parent
 * directory meanwhile does not redirect it. The operations that change something ask isRefused
 * after the walk and before they touch the entry. Failures come back as a containedError with the
 * system's text and number, and an empty optional means success. flushWrites stands apart and
 * works on the whole file system that holds the root.
 */
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/beneath_posix.h"
#include "platform/contained_edits.h"

namespace tolvo::platform {
namespace fs = std::filesystem;
namespace {

using editKind = containedError::kind;

// Callers pass errno straight after the failed call, before anything else can overwrite it.
containedError editFailure(editKind what, int error) { return {what, std::strerror(error), error}; }

// The open directory that holds the place's entry and the entry's name,
// walked to as writeContained walks (links on the way followed only while
// they stay below the root), but with the entry itself left as it is:
// whatever it is, a link included, the caller acts on it by name.
struct entryPlace {
  // Owned along with the holder, so the root's descriptor stays open until the caller is done with
  // the entry.
  fileDescriptor root;
  placeBeneath holder;
};

// Splits the last name off and walks only the rest: "a/b" walks "a/." and leaves "b" for the
// caller, while a bare "b" walks "." and so stays in the root.
std::optional<containedError> walkToEntry(const containedPlace& place, bool createDirectories, entryPlace& found) {
  const fs::path name = place.relative.filename();
  // These name a directory already reached rather than an entry in one. "a/" has an empty filename
  // and ends here as well.
  if (name.empty() || name == "." || name == "..") return containedError{editKind::root, "", 0};
  found.root = openDirectory(place.root);
  if (!found.root.open()) return editFailure(editKind::directory, errno);
  // "parent/." walks into the parent itself, following nothing beyond it.
  if (auto failed = walkBeneath(found.root.get(), place.relative.parent_path() / ".", createDirectories, found.holder))
    return failed;
  // Set after the walk, because isRefused and the calls by name must see the entry itself and not
  // the "." the walk ended on.
  found.holder.name = name.native();
  return std::nullopt;
}

containedEntry::type typeOf(mode_t mode) {
  using type = containedEntry::type;
  return S_ISDIR(mode) ? type::directory : S_ISREG(mode) ? type::file : S_ISLNK(mode) ? type::link : type::other;
}

// A directory's missing entry is no failure for the operations that look.
bool missingOnTheWay(const containedError& failed) { return failed.what == editKind::directory && failed.missing(); }

}  // namespace

std::optional<containedError> statContained(const containedPlace& place, containedStatus& status) {
  // Reset first, so that the early returns for a missing entry report exists as false even when
  // the caller reuses a status.
  status = {};
  entryPlace found;
  if (auto failed = walkToEntry(place, false, found)) {
    if (missingOnTheWay(*failed)) return std::nullopt;
    return failed;
  }
  struct stat info {};
  if (::fstatat(found.holder.dir.get(), found.holder.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return editFailure(editKind::read, errno);
  }
  status.exists = true;
  status.what = typeOf(info.st_mode);
  status.size = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
  // Drops the file type and keeps the permission, set-ID and sticky bits: 0100644 becomes 0644.
  status.mode = static_cast<unsigned>(info.st_mode & 07777);
  // Widened to 64 bits before multiplying; 2 seconds and 5 nanoseconds give 2000000005.
  status.changedAt = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
  if (S_ISLNK(info.st_mode)) {
    char target[PATH_MAX];
    // readlinkat writes no terminating null, so the target is taken by the returned length.
    const ssize_t length = ::readlinkat(found.holder.dir.get(), found.holder.name.c_str(), target, sizeof target);
    if (length < 0) return editFailure(editKind::read, errno);
    status.linkTarget.assign(target, static_cast<std::size_t>(length));
  }
  return std::nullopt;
}

std::optional<containedError> removeEntryContained(const containedPlace& place) {
  entryPlace found;
  if (auto failed = walkToEntry(place, false, found)) {
    if (missingOnTheWay(*failed)) return std::nullopt;
    return failed;
  }
  if (isRefused(found.holder, place.refusedFiles)) return containedError{editKind::refused, "", 0};
  struct stat info {};
  if (::fstatat(found.holder.dir.get(), found.holder.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? std::nullopt : std::optional(editFailure(editKind::write, errno));
  // unlinkat removes a directory only with AT_REMOVEDIR and anything else only without it. If the
  // entry changes from one to the other after the look, the call fails instead of removing the
  // wrong kind.
  const int flags = S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0;
  // ENOENT here means that something else removed the entry after the look, which is the result
  // asked for. A directory that still has entries fails.
  if (::unlinkat(found.holder.dir.get(), found.holder.name.c_str(), flags) != 0 && errno != ENOENT)
    return editFailure(editKind::write, errno);
  return std::nullopt;
}

std::optional<containedError> makeDirectoryContained(const containedPlace& place, unsigned mode) {
  entryPlace found;
  if (auto failed = walkToEntry(place, true, found)) return failed;
  if (isRefused(found.holder, place.refusedFiles)) return containedError{editKind::refused, "", 0};
  const int dir = found.holder.dir.get();
  const char* name = found.holder.name.c_str();
  // Made for the owner alone until the final bits are set. EEXIST is let through so that an
  // existing directory gets the bits too; a file of that name also passes here, but fails at the
  // open with O_DIRECTORY.
  if (::mkdirat(dir, name, 0700) != 0 && errno != EEXIST) return editFailure(editKind::write, errno);
  // The bits are set on the directory opened without following a link, so
  // a link put there meanwhile is refused rather than followed.
  fileDescriptor made(::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!made.open()) return editFailure(editKind::write, errno);
  // fchmod ignores the umask: 0777 stays 0777, where mkdirat under a umask of 022 would have made
  // 0755.
  if (::fchmod(made.get(), static_cast<mode_t>(mode & 07777)) != 0) return editFailure(editKind::write, errno);
  return std::nullopt;
}

std::optional<containedError> makeLinkContained(const containedPlace& place, std::string_view target) {
  entryPlace found;
  if (auto failed = walkToEntry(place, true, found)) return failed;
  if (isRefused(found.holder, place.refusedFiles)) return containedError{editKind::refused, "", 0};
  // Copied to a string because a string_view need not end in a null. Unlike mkdirat above, an
  // existing entry is a failure.
  if (::symlinkat(std::string(target).c_str(), found.holder.dir.get(), found.holder.name.c_str()) != 0)
    return editFailure(editKind::write, errno);
  return std::nullopt;
}

std::optional<containedError> setModeContained(const containedPlace& place, unsigned mode) {
  entryPlace found;
  // A missing directory on the way is a failure here, as there is nothing to set bits on.
  if (auto failed = walkToEntry(place, false, found)) return failed;
  if (isRefused(found.holder, place.refusedFiles)) return containedError{editKind::refused, "", 0};
  // O_NOFOLLOW makes a link fail to open, and O_NONBLOCK keeps the open from waiting on a pipe
  // that has no writer.
  fileDescriptor entry(
      ::openat(found.holder.dir.get(), found.holder.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!entry.open()) return editFailure(editKind::write, errno);
  struct stat info {};
  if (::fstat(entry.get(), &info) != 0) return editFailure(editKind::write, errno);
  // Checked on the open descriptor, so the entry judged is the very one that fchmod changes.
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return containedError{editKind::write, "not a regular file", 0};
  if (::fchmod(entry.get(), static_cast<mode_t>(mode & 07777)) != 0) return editFailure(editKind::write, errno);
  return std::nullopt;
}

Status flushWrites(const fs::path& root) {
  // A descriptor that can be read: one for walking only is refused.
  const fileDescriptor dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // syncfs runs only when the open worked, so errno belongs to whichever of the two failed.
  if (!dir.open() || ::syncfs(dir.get()) != 0)
    return fail(std::string("could not flush the writes: ") + std::strerror(errno));
  return {};
}

}  // namespace tolvo::platform
