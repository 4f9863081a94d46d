/*
 * Walks an overlay's upper directory beside the project and lists the differences as before and
 * after shapes. walk goes through one directory, walkEntry decides about one name and returns to
 * walk for a directory, and deletedTree lists what a vanished project directory held. Inner
 * entries are opened relative to their directory's descriptor, so no path is resolved again from
 * the top. One entry count and one output list serve the whole run, and the first failure or
 * passed limit ends it without a partial result.
 */
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/file_descriptor_posix.h"
#include "sandbox/overlay_changes.h"
#include "util/paths.h"

namespace tolvo::sandbox {
namespace {

using platform::fileDescriptor;

// The kind of an entry is looked up before it is opened, so the open must cope with another one in
// its place: a link is refused, a pipe does not block waiting for a writer, and a terminal does
// not become the controlling one.
constexpr int lookFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Overlayfs marks a deleted name with a character device numbered 0/0. Test for this before
// refusedKind, which would call it a device.
bool isWhiteout(const struct stat& info) {
  return S_ISCHR(info.st_mode) && major(info.st_rdev) == 0 && minor(info.st_rdev) == 0;
}

const char* refusedKind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISBLK(mode) || S_ISCHR(mode)) return "a device";
  return "an entry of an unknown kind";
}

// Sorted names of an open directory, without "." and "..".
Result<std::vector<std::string>> namesIn(int dir) {
  // Opening "." anew gives the listing its own read position and a descriptor that closedir may
  // close, while the caller's `dir` stays open. A dup would share the position.
  const int listed = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return fail(errorKind::io, std::strerror(errno));
  // Once fdopendir succeeds the stream owns `listed`; when it fails the descriptor is still ours
  // and is closed by hand below.
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(listed), ::closedir);
  if (!listing) {
    ::close(listed);
    return fail(errorKind::io, std::strerror(errno));
  }
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on an error; only an errno cleared before the call
    // tells them apart after the loop.
    errno = 0;
    const dirent* found = ::readdir(listing.get());
    if (!found) break;
    const std::string_view name = found->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (errno != 0) return fail(errorKind::io, std::strerror(errno));
  std::sort(names.begin(), names.end());
  return names;
}

// Whether the two open files hold the same bytes.
Result<bool> sameContent(int a, int b) {
  std::vector<char> left(1 << 16), right(1 << 16);
  for (;;) {
    const ssize_t got = ::read(a, left.data(), left.size());
    if (got < 0) return fail(errorKind::io, std::strerror(errno));
    std::size_t have = 0;
    // A read may return less than asked, so `b` is read until it has matched the length of the
    // block from `a`. If it ends earlier, the files differ.
    while (have < static_cast<std::size_t>(got)) {
      const ssize_t more = ::read(b, right.data() + have, static_cast<std::size_t>(got) - have);
      if (more < 0) return fail(errorKind::io, std::strerror(errno));
      if (more == 0) return false;
      have += static_cast<std::size_t>(more);
    }
    // `a` has ended, so the contents are equal only if `b` has no byte left. With full reads,
    // 100000 bytes take blocks of 65536 and 34464, then this empty one.
    if (got == 0) {
      char extra = 0;
      return ::read(b, &extra, 1) == 0;
    }
    if (std::memcmp(left.data(), right.data(), have) != 0) return false;
  }
}

overlayChange changeAt(const std::string& relative, entryShape before, entryShape after) {
  overlayChange change;
  change.relative = relative;
  change.before = std::move(before);
  change.after = std::move(after);
  return change;
}

// Serves one read: the entry count is not set back between calls, and the result is moved out of
// out_ at the end.
class upperReader {
 public:
  explicit upperReader(const overlayLimits& limits) : limits_(limits) {}
  Result<overlayChanges> read(const std::filesystem::path& upper, const std::filesystem::path& lower);

 private:
  // The shape of `name` in `dir` (none when missing or `dir` is not open).
  Status look(int dir, const std::string& name, struct stat& info, bool& exists);
  Status walk(int upperDir, int lowerDir, const std::string& prefix, bool opaque, std::size_t depth);
  Status walkEntry(int upperDir, int lowerDir, const std::string& name, const std::string& relative, bool opaque,
                   std::size_t depth);
  Status deletedTree(int lowerDir, const std::string& name, const std::string& relative, std::size_t depth);
  Result<entryShape> shapeOf(int dir, const std::string& name, const struct stat& info);
  Result<bool> sameFile(int upperDir, int lowerDir, const std::string& name);
  Status counted();
  // Adds the place to a system error. Passed limits do not go through here; they keep their own
  // message.
  static Error failure(const std::string& relative, const std::string& reason) {
    return fail(errorKind::io, "could not read the command's changes at " + relative + ": " + reason);
  }

  overlayLimits limits_;
  overlayChanges out_;
  std::size_t entries_ = 0;
};

Status upperReader::counted() {
  // Counts before comparing: with a limit of 200000 the 200000th entry passes and the next one
  // fails. Unchanged entries count too, since reading them costs as much.
  if (++entries_ > limits_.entries)
    return fail("the command changed more than " + std::to_string(limits_.entries) + " entries");
  return {};
}

// A missing entry is an answer, not a failure. `info` holds something only when `exists` comes
// back true. A `dir` of -1 stands for a directory the project does not have, so everything looked
// up in it is missing.
Status upperReader::look(int dir, const std::string& name, struct stat& info, bool& exists) {
  exists = false;
  if (dir < 0) return {};
  if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    exists = true;
    return {};
  }
  if (errno == ENOENT || errno == ENOTDIR) return {};
  return fail(errorKind::io, std::strerror(errno));
}

Result<entryShape> upperReader::shapeOf(int dir, const std::string& name, const struct stat& info) {
  entryShape shape;
  shape.mode = static_cast<unsigned>(info.st_mode & 07777);
  if (S_ISREG(info.st_mode)) {
    shape.kind = entryKind::file;
    shape.size = static_cast<std::uint64_t>(info.st_size);
  } else if (S_ISDIR(info.st_mode)) {
    shape.kind = entryKind::directory;
  } else if (S_ISLNK(info.st_mode)) {
    shape.kind = entryKind::link;
    // A link is compared by its target alone, so its permission bits are cleared.
    shape.mode = 0;
    char target[PATH_MAX];
    const ssize_t length = ::readlinkat(dir, name.c_str(), target, sizeof target);
    if (length < 0) return fail(errorKind::io, std::strerror(errno));
    // readlinkat writes no terminating null, so the length it returns bounds the text.
    shape.linkTarget.assign(target, static_cast<std::size_t>(length));
  } else {
    shape.kind = entryKind::other;
  }
  return shape;
}

Result<bool> upperReader::sameFile(int upperDir, int lowerDir, const std::string& name) {
  const fileDescriptor a(::openat(upperDir, name.c_str(), lookFlags));
  const fileDescriptor b(::openat(lowerDir, name.c_str(), lookFlags));
  if (!a.open() || !b.open()) return fail(errorKind::io, std::strerror(errno));
  return sameContent(a.get(), b.get());
}

// The caller has already listed the directory itself; this adds what it holds, each entry before
// its own contents, and marks it insideDeleted. Depth goes on from the walk, so both share one
// limit.
Status upperReader::deletedTree(int lowerDir, const std::string& name, const std::string& relative, std::size_t depth) {
  if (depth > limits_.depth) return fail("the project's directories are nested too deep at " + relative);
  const fileDescriptor dir(::openat(lowerDir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.open()) return failure(relative, std::strerror(errno));
  auto names = namesIn(dir.get());
  if (!names) return failure(relative, names.error().message);
  for (const std::string& inner : *names) {
    if (auto status = counted(); !status) return status;
    struct stat info {};
    bool exists = false;
    if (auto status = look(dir.get(), inner, info, exists); !status) return failure(relative, status.error().message);
    if (!exists) continue;
    auto shape = shapeOf(dir.get(), inner, info);
    if (!shape) return failure(relative + "/" + inner, shape.error().message);
    const std::string innerRelative = relative + "/" + inner;
    out_.changes.push_back(changeAt(innerRelative, *shape, {}));
    out_.changes.back().insideDeleted = true;
    if (S_ISDIR(info.st_mode))
      if (auto status = deletedTree(dir.get(), inner, innerRelative, depth + 1); !status) return status;
  }
  return {};
}

Status upperReader::walkEntry(int upperDir, int lowerDir, const std::string& name, const std::string& relative,
                              bool opaque, std::size_t depth) {
  if (auto status = counted(); !status) return status;
  struct stat up {
  }, low{};
  bool inUpper = false, inLower = false;
  if (auto status = look(upperDir, name, up, inUpper); !status) return failure(relative, status.error().message);
  if (auto status = look(lowerDir, name, low, inLower); !status) return failure(relative, status.error().message);
  if (!inUpper) return {};
  entryShape before;
  if (inLower) {
    auto shape = shapeOf(lowerDir, name, low);
    if (!shape) return failure(relative, shape.error().message);
    before = std::move(*shape);
  }
  // Call this only after the entry's own change is pushed, so that a directory comes before its
  // contents in the list. It does nothing unless the project has a directory here.
  const auto deleteLowerTree = [&]() -> Status {
    if (inLower && S_ISDIR(low.st_mode)) return deletedTree(lowerDir, name, relative, depth + 1);
    return {};
  };

  if (isWhiteout(up)) {
    // A whiteout over a name the project does not have hides nothing, so it is no change.
    if (!inLower) return {};
    out_.changes.push_back(changeAt(relative, before, {}));
    return deleteLowerTree();
  }
  if (!S_ISREG(up.st_mode) && !S_ISDIR(up.st_mode) && !S_ISLNK(up.st_mode)) {
    out_.refused.push_back({relative, refusedKind(up.st_mode)});
    return {};
  }
  auto after = shapeOf(upperDir, name, up);
  if (!after) return failure(relative, after.error().message);

  if (after->kind == entryKind::directory) {
    char flag[2] = {};
    const fileDescriptor dir(::openat(upperDir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.open()) return failure(relative, std::strerror(errno));
    // Opaqueness passes down: below an opaque directory the project's entries are hidden at every
    // depth, even where an inner directory has no mark of its own. The attribute counts only if
    // its value is the single byte 'y'.
    const bool opaqueHere =
        opaque || (::fgetxattr(dir.get(), "user.overlay.opaque", flag, sizeof flag) == 1 && flag[0] == 'y');
    const bool keptDirectory = before.kind == entryKind::directory;
    // A directory may be in the upper layer only because something inside it changed. With its
    // mode as before it gets no change of its own.
    if (!keptDirectory || before.mode != after->mode) out_.changes.push_back(changeAt(relative, before, *after));
    if (!keptDirectory) {
      if (auto status = deleteLowerTree(); !status) return status;
      // The project has no directory here, so the inner walk gets -1 and finds everything in it
      // created. With no project side there is nothing to list as hidden, hence not opaque.
      return walk(dir.get(), -1, relative + "/", false, depth + 1);
    }
    const fileDescriptor lowerInner(::openat(lowerDir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!lowerInner.open()) return failure(relative, std::strerror(errno));
    return walk(dir.get(), lowerInner.get(), relative + "/", opaqueHere, depth + 1);
  }

  overlayChange change = changeAt(relative, before, *after);
  change.hardLinked = after->kind == entryKind::file && up.st_nlink > 1;
  if (before.kind == after->kind) {
    if (after->kind == entryKind::link && before.linkTarget == after->linkTarget) return {};
    // Differing sizes prove a change without reading. At equal size the bytes decide: the same
    // bytes with mode 0644 become 0755 give modeOnly, the same bytes and mode give no change at
    // all.
    if (after->kind == entryKind::file && before.size == after->size) {
      auto same = sameFile(upperDir, lowerDir, name);
      if (!same) return failure(relative, same.error().message);
      if (*same && before.mode == after->mode) return {};
      change.modeOnly = *same;
    }
  }
  out_.changes.push_back(std::move(change));
  // For a file or link that took the place of a project directory, the directory's contents follow
  // as deleted.
  return deleteLowerTree();
}

Status upperReader::walk(int upperDir, int lowerDir, const std::string& prefix, bool opaque, std::size_t depth) {
  if (depth > limits_.depth) return fail("the command's directories are nested too deep at " + prefix);
  const std::string shownDir = prefix.empty() ? "." : prefix;
  auto names = namesIn(upperDir);
  if (!names) return failure(shownDir, names.error().message);
  // In an opaque directory nothing of the project's shows through: what the
  // view does not hold is deleted. Both lists are sorted, so they merge.
  std::vector<std::string> lowerNames;
  if (opaque && lowerDir >= 0) {
    auto listed = namesIn(lowerDir);
    if (!listed) return failure(shownDir, listed.error().message);
    lowerNames = std::move(*listed);
  }
  auto lowerOnly = lowerNames.begin();
  // Lists project names up to `bound` that the view lacks; null means all that remain. With b and
  // d in the view and a, b, c, e in the project, a goes before b, c before d, and e at the end.
  const auto deleteUpTo = [&](const std::string* bound) -> Status {
    for (; lowerOnly != lowerNames.end() && (!bound || *lowerOnly <= *bound); ++lowerOnly) {
      if (bound && *lowerOnly == *bound) continue;  // the view holds it: walked as its entry
      if (auto status = counted(); !status) return status;
      struct stat info {};
      bool exists = false;
      if (auto status = look(lowerDir, *lowerOnly, info, exists); !status)
        return failure(prefix + *lowerOnly, status.error().message);
      if (!exists) continue;
      auto shape = shapeOf(lowerDir, *lowerOnly, info);
      if (!shape) return failure(prefix + *lowerOnly, shape.error().message);
      out_.changes.push_back(changeAt(prefix + *lowerOnly, *shape, {}));
      if (S_ISDIR(info.st_mode))
        if (auto status = deletedTree(lowerDir, *lowerOnly, prefix + *lowerOnly, depth + 1); !status) return status;
    }
    return {};
  };
  for (const std::string& name : *names) {
    if (auto status = deleteUpTo(&name); !status) return status;
    // Names in both are still compared in an opaque directory, so a file removed and made again
    // with the same content and mode is no change.
    if (auto status = walkEntry(upperDir, lowerDir, name, prefix + name, opaque, depth); !status) return status;
  }
  return deleteUpTo(nullptr);
}

Result<overlayChanges> upperReader::read(const std::filesystem::path& upper, const std::filesystem::path& lower) {
  const fileDescriptor upperRoot(::open(upper.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!upperRoot.open()) return failure(utf8FromPath(upper), std::strerror(errno));
  const fileDescriptor lowerRoot(::open(lower.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!lowerRoot.open()) return failure(utf8FromPath(lower), std::strerror(errno));
  // The prefix is empty at the top and ends in '/' further down, so names are appended to it
  // directly.
  if (auto status = walk(upperRoot.get(), lowerRoot.get(), "", false, 0); !status) return status.error();
  return std::move(out_);
}

}  // namespace

Result<overlayChanges> readOverlayChanges(const std::filesystem::path& upper, const std::filesystem::path& lower,
                                          const overlayLimits& limits) {
  // A new reader for each call starts with a zero count and an empty list.
  return upperReader(limits).read(upper, lower);
}

}  // namespace tolvo::sandbox
