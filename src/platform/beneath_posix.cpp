#include "platform/beneath_posix.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <string_view>
#include <vector>

namespace tolvo::platform {
namespace {

using kind = containedError::kind;

// Directories are opened only to walk on from them; where the system
// allows, without needing the right to list them.
#ifdef O_PATH
constexpr int directoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int directoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// As many links as the system follows in one path.
constexpr int maxLinks = 40;
// Times in a row the same name is looked at again (after making it, or
// because it changed between two looks) before the walk gives up.
constexpr int maxSecondLooks = 40;

struct identity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const identity&) const = default;
};

std::optional<identity> identityOf(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return identity{info.st_dev, info.st_ino};
}

containedError failure(kind what, int error = 0) { return {what, error ? std::strerror(error) : "", error}; }

// The link's target, or the reason it cannot be read: EINVAL for an entry
// that is not a link, ENOENT for a missing one.
int readLink(int dir, const std::string& name, std::string& target) {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlinkat(dir, name.c_str(), buffer, sizeof buffer);
  if (length < 0) return errno;
  if (static_cast<std::size_t>(length) == sizeof buffer) return ENAMETOOLONG;
  target.assign(buffer, static_cast<std::size_t>(length));
  return 0;
}

// One walk: the directories from the root down to where it stands, or,
// once a link or ".." has led out of the root, the one directory outside
// where it stands.
class walker {
 public:
  walker(int root, identity rootId, bool create) : root_(root), rootId_(rootId), create_(create) {}

  std::optional<containedError> run(std::string_view relative, placeBeneath& place);

 private:
  bool outside() const { return outside_.open(); }
  int current() const {
    if (outside()) return outside_.get();
    return below_.empty() ? root_ : below_.back().get();
  }
  void prepend(std::string_view path);
  std::optional<containedError> enter(fileDescriptor dir);
  std::optional<containedError> up();
  std::optional<containedError> follow(const std::string& target);
  std::optional<containedError> arrive(std::string name, placeBeneath& place);

  int root_;
  identity rootId_;
  bool create_;
  std::vector<fileDescriptor> below_;
  fileDescriptor outside_;
  std::deque<std::string> pending_;
  int links_ = 0;
};

// Puts the elements of `path` before what is still to be walked.
void walker::prepend(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t begin = 0;
  while (begin <= path.size()) {
    const std::size_t end = std::min(path.find('/', begin), path.size());
    if (end > begin) parts.emplace_back(path.substr(begin, end - begin));
    begin = end + 1;
  }
  pending_.insert(pending_.begin(), parts.begin(), parts.end());
}

std::optional<containedError> walker::enter(fileDescriptor dir) {
  const auto id = identityOf(dir.get());
  if (!id) return failure(kind::directory, errno);
  if (*id == rootId_) {  // back at the root, whichever way
    outside_.reset();
    below_.clear();
  } else if (outside()) {
    outside_ = std::move(dir);
  } else {
    below_.push_back(std::move(dir));
  }
  return std::nullopt;
}

std::optional<containedError> walker::up() {
  if (!outside() && !below_.empty()) {
    below_.pop_back();
    return std::nullopt;
  }
  fileDescriptor parent(::openat(current(), "..", directoryFlags));
  if (!parent.open()) return failure(kind::directory, errno);
  const auto id = identityOf(parent.get());
  if (!id) return failure(kind::directory, errno);
  if (*id == rootId_) return enter(std::move(parent));  // the root is "/" itself, or the walk came back
  outside_ = std::move(parent);
  below_.clear();
  return std::nullopt;
}

std::optional<containedError> walker::follow(const std::string& target) {
  if (++links_ > maxLinks) return failure(kind::directory, ELOOP);
  if (target.empty()) return failure(kind::directory, ENOENT);
  if (target.front() == '/') {
    fileDescriptor top(::open("/", directoryFlags));
    if (!top.open()) return failure(kind::directory, errno);
    below_.clear();
    outside_ = std::move(top);
    if (identityOf(outside_.get()) == rootId_) outside_.reset();
  }
  prepend(target);
  return std::nullopt;
}

std::optional<containedError> walker::arrive(std::string name, placeBeneath& place) {
  if (outside()) return failure(kind::outside);
  place.dir.adopt(::fcntl(current(), F_DUPFD_CLOEXEC, 0));
  if (!place.dir.open()) return failure(kind::write, errno);
  place.name = std::move(name);
  place.atRoot = below_.empty();
  return std::nullopt;
}

std::optional<containedError> walker::run(std::string_view relative, placeBeneath& place) {
  prepend(relative);
  int secondLooks = 0;
  while (!pending_.empty()) {
    std::string name = std::move(pending_.front());
    pending_.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      if (auto failed = up()) return failed;
      continue;
    }
    const bool last = pending_.empty();
    std::string target;
    if (const int error = readLink(current(), name, target); error == 0) {
      if (auto failed = follow(target)) return failed;
      continue;
    } else if (error != EINVAL && error != ENOENT) {
      return failure(outside() ? kind::outside : last ? kind::write : kind::directory, error);
    }
    if (last) return arrive(std::move(name), place);

    beforeContainedStep(name);
    fileDescriptor next(::openat(current(), name.c_str(), directoryFlags | O_NOFOLLOW));
    if (next.open()) {
      if (auto failed = enter(std::move(next))) return failed;
      secondLooks = 0;
      continue;
    }
    // Missing (make it, then open it) or turned into a link since the look
    // above (look again): either way the same name is walked once more.
    const int error = errno;
    if (outside()) return failure(kind::outside);
    const bool missing = error == ENOENT && create_;
    const bool linkedMeanwhile = (error == ELOOP || error == ENOTDIR) && isLink(current(), name);
    if (!(missing || linkedMeanwhile) || ++secondLooks > maxSecondLooks)
      return failure(kind::directory, linkedMeanwhile ? ELOOP : error);
    if (missing && ::mkdirat(current(), name.c_str(), 0755) != 0 && errno != EEXIST)
      return failure(kind::directory, errno);
    pending_.push_front(std::move(name));
  }
  return arrive("", place);  // the path names a directory
}

}  // namespace

bool isLink(int dir, const std::string& name) {
  struct stat info {};
  return ::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

fileDescriptor openDirectory(const std::filesystem::path& dir) {
  return fileDescriptor(::open(dir.c_str(), directoryFlags));
}

std::optional<containedError> walkBeneath(int root, const std::filesystem::path& relative, bool createDirectories,
                                          placeBeneath& place) {
  const auto rootId = identityOf(root);
  if (!rootId) return failure(kind::directory, errno);
  walker walk(root, *rootId, createDirectories);
  return walk.run(relative.native(), place);
}

bool sameEntry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

namespace {

std::vector<struct stat> refusedFolders(const std::vector<std::filesystem::path>& refused) {
  std::vector<struct stat> folders;
  for (const std::filesystem::path& path : refused) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) folders.push_back(info);
  }
  return folders;
}

bool isOneOf(const struct stat& here, const std::vector<struct stat>& folders) {
  return std::any_of(folders.begin(), folders.end(),
                     [&](const struct stat& folder) { return sameEntry(here, folder); });
}

}  // namespace

bool insideRefusedDirectory(int dir, const std::vector<std::filesystem::path>& refused) {
  const std::vector<struct stat> folders = refusedFolders(refused);
  if (folders.empty()) return false;
  fileDescriptor at(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
  for (int depth = 0; at.open() && depth < 4096; ++depth) {
    struct stat here {};
    if (::fstat(at.get(), &here) != 0) return true;  // not known: refused
    if (isOneOf(here, folders)) return true;
    fileDescriptor up(::openat(at.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat above {};
    if (!up.open() || ::fstat(up.get(), &above) != 0) return true;
    if (sameEntry(above, here)) return false;  // the top of the file system
    at = std::move(up);
  }
  return true;
}

bool isRefusedDirectory(int dir, const std::vector<std::filesystem::path>& refused) {
  const std::vector<struct stat> folders = refusedFolders(refused);
  if (folders.empty()) return false;
  struct stat here {};
  return ::fstat(dir, &here) != 0 || isOneOf(here, folders);
}

bool isRefused(const placeBeneath& place, const std::vector<std::filesystem::path>& refused) {
  struct stat dirInfo {};
  if (::fstat(place.dir.get(), &dirInfo) != 0) return true;
  if (insideRefusedDirectory(place.dir.get(), refused)) return true;
  struct stat entry {};
  const bool exists = ::fstatat(place.dir.get(), place.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
  for (const std::filesystem::path& path : refused) {
    struct stat info {};
    if (exists && ::stat(path.c_str(), &info) == 0 && sameEntry(info, entry)) return true;
    std::error_code error;
    for (const std::filesystem::path& spelling : {path, std::filesystem::weakly_canonical(path, error)}) {
      const std::filesystem::path parent = spelling.has_parent_path() ? spelling.parent_path() : ".";
      if (spelling.filename() == place.name && ::stat(parent.c_str(), &info) == 0 && sameEntry(info, dirInfo))
        return true;
    }
  }
  return false;
}

}  // namespace tolvo::platform
