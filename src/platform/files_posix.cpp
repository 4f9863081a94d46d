#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "platform/beneath_posix.h"
#include "platform/file_descriptor_posix.h"
#include "platform/files.h"
#include "util/paths.h"

namespace tolvo::platform {
namespace fs = std::filesystem;

namespace {

Error errnoError(const std::string& what, const fs::path& path, int error) {
  return fail(what + " " + utf8FromPath(path) + ": " + std::strerror(error));
}

std::string randomSuffix() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  return std::to_string(generator() % 1000000000ULL);
}

// How the replacement's permission bits are decided.
enum class modeRule {
  exact,        // set to the mode as given
  throughUmask  // the mode less the process's umask, as a new file gets it
};

// Replaces `name` in the open directory `dir` with `contents`: the bytes
// go to a temporary file beside it, made through the same handle and never
// through a link, which is then renamed over the name (a link of that name
// is replaced, not followed). Returns 0 or the error; on failure nothing of
// the temporary file is left.
int replaceIn(int dir, const std::string& name, std::string_view contents, fs::perms mode,
              modeRule rule = modeRule::exact, bool flush = true) {
  // The system applies the umask when it creates the file; reading the umask
  // instead would briefly change it for every task of the process.
  const bool exact = rule == modeRule::exact;
  const auto createMode = exact ? mode_t{0600} : static_cast<mode_t>(mode) & 0777;
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    // Short enough for the longest allowed name beside it.
    temp = "." + name.substr(0, 200) + ".tmp" + randomSuffix();
    fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode);
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;

  int error = 0;
  const char* data = contents.data();
  std::size_t left = contents.size();
  while (left > 0 && error == 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno != EINTR) error = errno;
      continue;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  if (error == 0 && exact && ::fchmod(fd, static_cast<mode_t>(mode) & 07777) != 0) error = errno;
  if (error == 0 && flush && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::renameat(dir, temp.c_str(), dir, name.c_str()) != 0) error = errno;
  if (error != 0) ::unlinkat(dir, temp.c_str(), 0);
  return error;
}

using kind = containedError::kind;

// Times in a row the final entry is found turned into a link since the walk
// looked, and walked again, before giving up.
constexpr int maxLooks = 40;

containedError systemFailure(kind what, int error) { return {what, std::strerror(error), error}; }

// A failed walk of a read: the final entry could not be looked at.
containedError asRead(containedError failed) {
  if (failed.what == kind::write) failed.what = kind::read;
  return failed;
}

std::optional<containedError> unlessRegular(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return systemFailure(kind::read, EISDIR);
  if (!S_ISREG(info.st_mode)) return containedError{kind::read, "not a regular file", 0};
  return std::nullopt;
}

// Whether the opened file is one of `refused`, as a last look: a hard link
// may have been made to it since isRefused looked.
bool isRefusedFile(const struct stat& opened, const std::vector<fs::path>& refused) {
  for (const fs::path& path : refused) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && sameEntry(info, opened)) return true;
  }
  return false;
}

}  // namespace

// What a directory knows of the refused files from the time the walk
// opened its top: their names and what they were then. An entry that was
// one of them is refused by a look at itself alone; the refused paths are
// looked up again only for an entry that could have become one since.
struct refusedSnapshot {
  // Each refused path's own name and, when a link leads to it, that of
  // what it leads to: the names by which one can be met in its directory.
  std::vector<std::string> names;
  std::vector<struct stat> found;  // the refused paths that were there
};

namespace {

std::shared_ptr<const refusedSnapshot> snapshotOf(const std::vector<fs::path>& refused) {
  auto snapshot = std::make_shared<refusedSnapshot>();
  for (const fs::path& path : refused) {
    snapshot->names.push_back(path.filename().native());
    std::error_code error;
    const fs::path target = fs::canonical(path, error);
    if (!error && target.filename() != path.filename()) snapshot->names.push_back(target.filename().native());
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) snapshot->found.push_back(info);
  }
  return snapshot;
}

bool wasRefused(const struct stat& opened, const refusedSnapshot& snapshot) {
  return std::any_of(snapshot.found.begin(), snapshot.found.end(),
                     [&](const struct stat& refused) { return sameEntry(refused, opened); });
}

bool bearsRefusedName(const std::string& name, const refusedSnapshot& snapshot) {
  return std::find(snapshot.names.begin(), snapshot.names.end(), name) != snapshot.names.end();
}

// The last looks at a file just opened by `name`: a regular file (whatever
// was swapped in since the entry was looked at) and none of `refused`. A
// file with one link has one place, the entry it was opened by: it can have
// become a refused file since the snapshot only by bearing a refused name,
// so only then, or for a file with more links than one, are the refused
// paths looked up again (a look at each, for every file opened).
std::optional<containedError> checkOpened(int fd, const std::string& name, const std::vector<fs::path>& refused,
                                          const refusedSnapshot& snapshot, std::uint64_t& size) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return systemFailure(kind::read, errno);
  if (auto wrongType = unlessRegular(info)) return wrongType;
  if (wasRefused(info, snapshot) ||
      ((info.st_nlink != 1 || bearsRefusedName(name, snapshot)) && isRefusedFile(info, refused)))
    return containedError{kind::refused, "", 0};
  size = static_cast<std::uint64_t>(info.st_size);
  return std::nullopt;
}

// Opens the directory at the place's path for listing, walking again when
// a link is put in its place meanwhile.
std::optional<containedError> openDirectoryBeneath(const containedPlace& request, fileDescriptor& opened) {
  const fileDescriptor root = openDirectory(request.root);
  if (!root.open()) return systemFailure(kind::directory, errno);
  for (int looks = 0;; ++looks) {
    placeBeneath place;
    if (auto failed = walkBeneath(root.get(), request.relative, false, place)) return asRead(*failed);
    const char* name = place.name.empty() ? "." : place.name.c_str();
    if (!place.name.empty()) beforeContainedStep(place.name);
    opened.adopt(::openat(place.dir.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (opened.open()) {
      if (insideRefusedDirectory(opened.get(), request.refusedFiles)) return containedError{kind::refused, "", 0};
      return std::nullopt;
    }
    const int error = errno;
    // A link put in the directory's place since the walk looked: walk again.
    if ((error == ELOOP || error == ENOTDIR) && isLink(place.dir.get(), place.name) && looks < maxLooks) continue;
    return systemFailure(kind::read, error);
  }
}

// The entries of the open directory `dir`, read from its start; their sizes
// only when asked, which costs a look at each. Read straight from the
// handle: a listing of its own would copy the handle, and every copy made
// and closed takes the process's table of handles from all its threads.
std::optional<containedError> listOpen(int dir, bool withSizes, std::vector<containedEntry>& entries) {
  if (::lseek(dir, 0, SEEK_SET) != 0) return systemFailure(kind::read, errno);
  entries.clear();
  using type = containedEntry::type;
  alignas(struct dirent64) char buffer[16384];
  for (;;) {
    const ssize_t got = ::getdents64(dir, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return systemFailure(kind::read, errno);
    if (got == 0) return std::nullopt;
    for (ssize_t at = 0; at < got;) {
      const auto* found = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += found->d_reclen;
      const std::string_view name = found->d_name;
      if (name == "." || name == "..") continue;
      containedEntry entry{fs::path(std::string(name))};
      struct stat info {};
      mode_t mode = DTTOIF(found->d_type);
      if (withSizes || found->d_type == DT_UNKNOWN) {
        mode = ::fstatat(dir, found->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 ? info.st_mode : 0;
        if (S_ISREG(mode)) entry.size = static_cast<std::uint64_t>(info.st_size);
      }
      entry.what = S_ISDIR(mode)   ? type::directory
                   : S_ISREG(mode) ? type::file
                   : S_ISLNK(mode) ? type::link
                                   : type::other;
      entries.push_back(std::move(entry));
    }
  }
}

}  // namespace

Status createPrivateDirectories(const fs::path& dir) {
  if (dir.empty()) return {};
  struct stat info {};
  if (::stat(dir.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return {};
    return errnoError("mkdir", dir, ENOTDIR);
  }
  if (const auto parent = dir.parent_path(); !parent.empty() && parent != dir) {
    if (auto status = createPrivateDirectories(parent); !status) return status;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errnoError("mkdir", dir, errno);
  return {};
}

Status ensureOwnPrivateDirectory(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) == 0) return {};
  if (errno != EEXIST) return errnoError("mkdir", dir, errno);
  struct stat info {};
  if (::lstat(dir.c_str(), &info) != 0) return errnoError("stat", dir, errno);
  if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode))
    return fail(utf8FromPath(dir) + " is not a directory of its own but a link or a file");
  if (info.st_uid != ::geteuid()) return fail(utf8FromPath(dir) + " belongs to another user");
  if ((info.st_mode & 077) != 0) return fail(utf8FromPath(dir) + " is open to other users");
  return {};
}

std::string ownName(std::string_view stem) { return std::string(stem) + "-" + std::to_string(::geteuid()); }

Status replaceFile(const fs::path& path, std::string_view contents, fs::perms mode, std::string* reason) {
  const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
  int error = 0;
  const fileDescriptor dir = openDirectory(parent);
  if (!dir.open()) error = errno;
  else error = replaceIn(dir.get(), path.filename().native(), contents, mode);
  if (error == 0) return {};
  if (reason) *reason = std::strerror(error);
  return errnoError("write", path, error);
}

Status restrictToOwner(const fs::path& dir) {
  if (::chmod(dir.c_str(), 0700) != 0) return errnoError("chmod", dir, errno);
  return {};
}

std::optional<containedError> writeContained(const containedWrite& request) {
  const fileDescriptor root = openDirectory(request.root);
  if (!root.open()) return systemFailure(kind::directory, errno);
  placeBeneath place;
  if (auto walkFailed = walkBeneath(root.get(), request.relative, true, place)) return walkFailed;
  if (place.name.empty()) return place.atRoot ? containedError{kind::root, "", 0} : systemFailure(kind::write, EISDIR);
  if (isRefused(place, request.refusedFiles)) return containedError{kind::refused, "", 0};

  fs::perms mode = request.newFileMode;
  modeRule rule = modeRule::throughUmask;
  struct stat existing {};
  if (::fstatat(place.dir.get(), place.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(existing.st_mode)) return systemFailure(kind::write, EISDIR);
    if (S_ISREG(existing.st_mode) && request.modeAsGiven) {
      rule = modeRule::exact;
    } else if (S_ISREG(existing.st_mode)) {
      // New contents under an old set-ID bit would run with someone else's
      // rights; the system drops the bits on a write, and so does a rewrite.
      mode = static_cast<fs::perms>(existing.st_mode & 07777 & ~mode_t{S_ISUID | S_ISGID});
      rule = modeRule::exact;
    }
  }
  if (const int error = replaceIn(place.dir.get(), place.name, request.contents, mode, rule, request.flushEach))
    return systemFailure(kind::write, error);
  return std::nullopt;
}

// Walks to the regular file `request` names. What the entry is decides
// before anything is done to it: a device is never opened, a pipe never
// waited on. `relinked`: a link stood in its place when it was looked at,
// put there since the walk looked, so the walk is to be made again.
std::optional<containedError> regularBeneath(int root, const containedPlace& request, int looks, placeBeneath& place,
                                             bool& relinked) {
  relinked = false;
  if (auto failed = walkBeneath(root, request.relative, false, place)) return asRead(*failed);
  if (place.name.empty()) return systemFailure(kind::read, EISDIR);
  if (isRefused(place, request.refusedFiles)) return containedError{kind::refused, "", 0};
  struct stat entry {};
  if (::fstatat(place.dir.get(), place.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
    return systemFailure(kind::read, errno);
  if (S_ISLNK(entry.st_mode) && looks < maxLooks) {
    relinked = true;
    return std::nullopt;
  }
  return unlessRegular(entry);
}

std::optional<containedError> removeContained(const containedPlace& request) {
  const fileDescriptor root = openDirectory(request.root);
  if (!root.open()) return systemFailure(kind::directory, errno);
  for (int looks = 0;; ++looks) {
    placeBeneath place;
    bool relinked = false;
    if (auto failed = regularBeneath(root.get(), request, looks, place, relinked)) return failed;
    if (relinked) continue;
    beforeContainedStep(place.name);
    // Whatever is swapped in now, only an entry of this directory goes:
    // never a directory, never what a link leads to.
    if (::unlinkat(place.dir.get(), place.name.c_str(), 0) != 0) return systemFailure(kind::read, errno);
    return std::nullopt;
  }
}

bool containedError::missing() const { return code == ENOENT; }

void containedReader::close() {
  if (handle_ != closed) ::close(static_cast<int>(handle_));
  handle_ = closed;
}

Result<std::size_t> containedReader::read(char* into, std::size_t room) {
  for (;;) {
    const ssize_t got = ::read(static_cast<int>(handle_), into, room);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return fail(std::strerror(errno));
  }
}

std::optional<containedError> openContained(const containedPlace& request, containedReader& file) {
  const fileDescriptor root = openDirectory(request.root);
  if (!root.open()) return systemFailure(kind::directory, errno);
  for (int looks = 0;; ++looks) {
    placeBeneath place;
    bool relinked = false;
    if (auto failed = regularBeneath(root.get(), request, looks, place, relinked)) return failed;
    if (relinked) continue;
    beforeContainedStep(place.name);
    fileDescriptor opened(
        ::openat(place.dir.get(), place.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!opened.open()) {
      // A link put in the file's place since the walk looked: walk again.
      if (errno == ELOOP && looks < maxLooks) continue;
      return systemFailure(kind::read, errno);
    }
    std::uint64_t size = 0;
    if (auto refused =
            checkOpened(opened.get(), place.name, request.refusedFiles, *snapshotOf(request.refusedFiles), size))
      return refused;
    file.adopt(opened.release(), size);
    return std::nullopt;
  }
}

void containedDirectory::close() {
  if (handle_ != closed) ::close(static_cast<int>(handle_));
  handle_ = closed;
}

std::optional<containedError> openContainedDirectory(const containedPlace& place, containedDirectory& dir) {
  fileDescriptor opened;
  if (auto failed = openDirectoryBeneath(place, opened)) return failed;
  dir.close();
  dir.place_ = place;
  dir.refused_ = snapshotOf(place.refusedFiles);
  dir.handle_ = opened.release();
  return std::nullopt;
}

std::optional<containedError> containedDirectory::openFile(const fs::path& name, containedReader& file) const {
  beforeContainedStep(name);
  fileDescriptor opened(
      ::openat(static_cast<int>(handle_), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!opened.open()) {
    if (errno != ELOOP) return systemFailure(kind::read, errno);
    return openContained({place_.root, place_.relative / name, place_.refusedFiles}, file);
  }
  std::uint64_t size = 0;
  if (auto refused = checkOpened(opened.get(), name.native(), place_.refusedFiles, *refused_, size)) return refused;
  file.adopt(opened.release(), size);
  return std::nullopt;
}

std::optional<containedError> containedDirectory::list(std::vector<containedEntry>& entries) const {
  return listOpen(static_cast<int>(handle_), false, entries);
}

std::optional<containedError> containedDirectory::openDirectory(const fs::path& name, containedDirectory& child) const {
  beforeContainedStep(name);
  fileDescriptor opened(
      ::openat(static_cast<int>(handle_), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!opened.open()) return systemFailure(kind::read, errno);
  // This directory was found outside the refused folders when it was
  // opened, so its subdirectory lies inside one only by being one: one it
  // was when the snapshot was taken, or one by its name now (a directory
  // has no other links).
  struct stat info {};
  if (::fstat(opened.get(), &info) != 0 || wasRefused(info, *refused_) ||
      (bearsRefusedName(name.native(), *refused_) && isRefusedDirectory(opened.get(), place_.refusedFiles)))
    return containedError{kind::refused, "", 0};
  child.close();
  child.place_ = {place_.root, place_.relative / name, place_.refusedFiles};
  child.refused_ = refused_;
  child.handle_ = opened.release();
  return std::nullopt;
}

std::optional<containedError> listContained(const containedPlace& request, std::vector<containedEntry>& entries) {
  fileDescriptor opened;
  if (auto failed = openDirectoryBeneath(request, opened)) return failed;
  return listOpen(opened.get(), true, entries);
}

Status writePrivateFile(const fs::path& path, std::string_view contents) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return errnoError("open", path, errno);
  int error = 0;
  while (!contents.empty() && error == 0) {
    const ssize_t written = ::write(fd, contents.data(), contents.size());
    if (written < 0) {
      if (errno != EINTR) error = errno;
      continue;
    }
    contents.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) return errnoError("write", path, error);
  return {};
}

Status renameReplacing(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return errnoError("rename", from, errno);
  return {};
}

}  // namespace tolvo::platform
