#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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
              modeRule rule = modeRule::exact) {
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
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::renameat(dir, temp.c_str(), dir, name.c_str()) != 0) error = errno;
  if (error != 0) ::unlinkat(dir, temp.c_str(), 0);
  return error;
}

bool sameEntry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the place is one of `refused`: the same file (through any link
// or hard link), or, for a file not made yet, the same name in the same
// directory as a refused path or the place its links lead to.
bool isRefused(const placeBeneath& place, const std::vector<fs::path>& refused) {
  struct stat dirInfo {};
  if (::fstat(place.dir.get(), &dirInfo) != 0) return true;
  struct stat entry {};
  const bool exists = ::fstatat(place.dir.get(), place.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
  for (const fs::path& path : refused) {
    struct stat info {};
    if (exists && ::stat(path.c_str(), &info) == 0 && sameEntry(info, entry)) return true;
    std::error_code error;
    for (const fs::path& spelling : {path, fs::weakly_canonical(path, error)}) {
      const fs::path parent = spelling.has_parent_path() ? spelling.parent_path() : fs::path(".");
      if (spelling.filename() == place.name && ::stat(parent.c_str(), &info) == 0 && sameEntry(info, dirInfo))
        return true;
    }
  }
  return false;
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

std::optional<containedWriteError> writeContained(const containedWrite& request) {
  using kind = containedWriteError::kind;
  const auto failed = [](kind what, int error) { return containedWriteError{what, std::strerror(error), error}; };
  const fileDescriptor root = openDirectory(request.root);
  if (!root.open()) return failed(kind::directory, errno);
  placeBeneath place;
  if (auto walkFailed = walkBeneath(root.get(), request.relative, true, place)) return walkFailed;
  if (place.name.empty()) return place.atRoot ? containedWriteError{kind::root, "", 0} : failed(kind::write, EISDIR);
  if (isRefused(place, request.refusedFiles)) return containedWriteError{kind::refused, "", 0};

  fs::perms mode = request.newFileMode;
  modeRule rule = modeRule::throughUmask;
  struct stat existing {};
  if (::fstatat(place.dir.get(), place.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(existing.st_mode)) return failed(kind::write, EISDIR);
    if (S_ISREG(existing.st_mode)) {
      // New contents under an old set-ID bit would run with someone else's
      // rights; the system drops the bits on a write, and so does a rewrite.
      mode = static_cast<fs::perms>(existing.st_mode & 07777 & ~mode_t{S_ISUID | S_ISGID});
      rule = modeRule::exact;
    }
  }
  if (const int error = replaceIn(place.dir.get(), place.name, request.contents, mode, rule))
    return failed(kind::write, error);
  return std::nullopt;
}

Result<containedFile> readContained(const fs::path& root, const fs::path& relative, std::size_t limit,
                                    const std::vector<fs::path>& refusedFiles) {
  const fileDescriptor rootDir = openDirectory(root);
  if (!rootDir.open()) return fail(std::strerror(errno));
  placeBeneath place;
  if (auto failed = walkBeneath(rootDir.get(), relative, false, place)) {
    if (failed->code == ENOENT) return containedFile{};  // a directory on the way is still to be made
    if (failed->what == containedWriteError::kind::outside) return fail("the path leads outside the working directory");
    return fail(failed->reason);
  }
  if (place.name.empty()) return fail(std::strerror(EISDIR));
  if (isRefused(place, refusedFiles)) return fail("it is a file the tools do not read");

  // Without blocking: a pipe put in the file's place must not hold the read.
  const fileDescriptor file(
      ::openat(place.dir.get(), place.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.open()) {
    if (errno == ENOENT) return containedFile{};
    return fail(std::strerror(errno));
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return fail(std::strerror(errno));
  if (S_ISDIR(info.st_mode)) return fail(std::strerror(EISDIR));
  if (!S_ISREG(info.st_mode)) return fail("not a regular file");

  containedFile found{true, static_cast<std::uint64_t>(info.st_size), {}};
  found.head.resize(static_cast<std::size_t>(std::min<std::uint64_t>(found.size, limit)));
  std::size_t filled = 0;
  while (filled < found.head.size()) {
    const ssize_t got = ::read(file.get(), found.head.data() + filled, found.head.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(std::strerror(errno));
    if (got == 0) break;  // it shrank meanwhile
    filled += static_cast<std::size_t>(got);
  }
  found.head.resize(filled);
  return found;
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
