#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>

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
  const fs::path temp = path.parent_path() / ("." + utf8FromPath(path.filename()) + ".tmp" + randomSuffix());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    if (reason) *reason = std::strerror(error);
    return errnoError("open", path, error);
  }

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
  if (error == 0 && ::fchmod(fd, static_cast<mode_t>(mode) & 07777) != 0) error = errno;
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    if (reason) *reason = std::strerror(error);
    return errnoError("write", path, error);
  }
  return {};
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
