#include "sandbox/landlock_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/file_descriptor_posix.h"

namespace tolvo::sandbox {
namespace {

using platform::fileDescriptor;

// The interface as the kernel defines it; the distribution's header may be
// older than the kernel, so the program carries what it uses.
constexpr long landlockCreateRuleset = 444;
constexpr long landlockAddRule = 445;
constexpr long landlockRestrictSelf = 446;
constexpr std::uint32_t createRulesetVersion = 1U << 0;
constexpr int rulePathBeneath = 1;

constexpr std::uint64_t fsExecute = 1ULL << 0;
constexpr std::uint64_t fsWriteFile = 1ULL << 1;
constexpr std::uint64_t fsReadFile = 1ULL << 2;
constexpr std::uint64_t fsReadDir = 1ULL << 3;
constexpr std::uint64_t fsAbi1 = (1ULL << 13) - 1;   // execute up to make-symlink
constexpr std::uint64_t fsRefer = 1ULL << 13;        // ABI 2
constexpr std::uint64_t fsTruncate = 1ULL << 14;     // ABI 3
constexpr std::uint64_t fsIoctlDev = 1ULL << 15;     // ABI 5
constexpr std::uint64_t fsResolveUnix = 1ULL << 16;  // ABI 9
constexpr std::uint64_t netBindTcp = 1ULL << 0;      // ABI 4
constexpr std::uint64_t netConnectTcp = 1ULL << 1;
constexpr std::uint64_t scopeAbstractUnix = 1ULL << 0;  // ABI 6
constexpr std::uint64_t scopeSignal = 1ULL << 1;

struct rulesetAttr {
  std::uint64_t handledFs;
  std::uint64_t handledNet;
  std::uint64_t scoped;
};

struct __attribute__((packed)) pathBeneathAttr {
  std::uint64_t allowed;
  std::int32_t parentFd;
};

// Every file-system right this ABI knows.
std::uint64_t allFsRights(int abi) {
  std::uint64_t rights = fsAbi1;
  if (abi >= 2) rights |= fsRefer;
  if (abi >= 3) rights |= fsTruncate;
  if (abi >= 5) rights |= fsIoctlDev;
  if (abi >= 9) rights |= fsResolveUnix;
  return rights;
}

// The rights that apply to a file rather than a directory.
std::uint64_t fileRightsOf(std::uint64_t rights) {
  return rights & (fsExecute | fsWriteFile | fsReadFile | fsTruncate | fsIoctlDev);
}

bool textPathWithin(const std::string& path, const std::string& root) {
  if (root == "/") return true;
  return path == root || (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/');
}

std::string childPath(const std::string& dir, const char* name) {
  return dir == "/" ? "/" + std::string(name) : dir + "/" + name;
}

// The real paths of those that exist; a hidden path that does not exist
// has nothing to hide, and one below it made later is not readable either,
// since only what exists now is allowed.
std::vector<std::string> realPaths(const std::vector<std::string>& paths) {
  std::vector<std::string> real;
  for (const auto& path : paths) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) continue;
    real.emplace_back(resolved);
    std::free(resolved);
  }
  return real;
}

class rulesetBuilder {
 public:
  rulesetBuilder(int fd, int abi, std::vector<std::string> hidden) : fd_(fd), abi_(abi), hidden_(std::move(hidden)) {}

  // Allows `rights` below `path`, but for the hidden paths below it: their
  // neighbours get the rights one by one instead, down to the hidden path.
  Status allowBeneath(const std::string& path, std::uint64_t rights) {
    if (std::any_of(hidden_.begin(), hidden_.end(), [&](const auto& h) { return textPathWithin(path, h); })) return {};
    const bool hidesBelow =
        std::any_of(hidden_.begin(), hidden_.end(), [&](const auto& h) { return textPathWithin(h, path); });
    if (!hidesBelow) return addRule(path, rights);
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return {};  // gone or unreadable: nothing to allow there
    Status status;
    while (const dirent* entry = ::readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      const std::string child = childPath(path, entry->d_name);
      // A link is resolved when used, to what it leads to: rights on the
      // link itself would grant nothing. The entry's type comes with it,
      // but for file systems that leave it to be asked.
      if (entry->d_type == DT_LNK) continue;
      struct stat info {};
      if (entry->d_type == DT_UNKNOWN && (::lstat(child.c_str(), &info) != 0 || S_ISLNK(info.st_mode))) continue;
      status = allowBeneath(child, rights);
      if (!status) break;
    }
    ::closedir(dir);
    return status;
  }

  Status addRule(const std::string& path, std::uint64_t rights) {
    fileDescriptor target(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!target.open()) return {};  // gone since it was listed
    struct stat info {};
    if (::fstat(target.get(), &info) != 0) return {};
    const pathBeneathAttr attr{S_ISDIR(info.st_mode) ? rights : fileRightsOf(rights), target.get()};
    if (attr.allowed == 0) return {};
    if (::syscall(landlockAddRule, fd_, rulePathBeneath, &attr, 0) != 0)
      return fail("Landlock rule for " + path + ": " + std::strerror(errno));
    return {};
  }

  int abi() const { return abi_; }

 private:
  int fd_;
  int abi_;
  std::vector<std::string> hidden_;
};

// Devices every program may write to (and read from) as it likes.
constexpr const char* openDevices[] = {"/dev/null", "/dev/zero", "/dev/full", "/dev/random", "/dev/urandom"};

}  // namespace

int landlockAbiVersion() {
  const long version = ::syscall(landlockCreateRuleset, nullptr, 0, createRulesetVersion);
  return version > 0 ? static_cast<int>(version) : 0;
}

Status restrictWithLandlock(const landlockPlan& plan) {
  const int abi = landlockAbiVersion();
  if (abi == 0) return fail("Landlock is not available on this kernel");
  const std::uint64_t all = allFsRights(abi);
  rulesetAttr attr{all, 0, 0};
  std::size_t attrSize = sizeof(std::uint64_t);
  if (abi >= 4) {
    attrSize += sizeof(std::uint64_t);
    if (plan.closeTcp) attr.handledNet = netBindTcp | netConnectTcp;
  } else if (plan.closeTcp) {
    return fail("Landlock ABI " + std::to_string(abi) + " cannot close TCP (4 can)");
  }
  if (abi >= 6) {
    attrSize += sizeof(std::uint64_t);
    attr.scoped = scopeAbstractUnix | scopeSignal;
  }
  fileDescriptor ruleset(static_cast<int>(::syscall(landlockCreateRuleset, &attr, attrSize, 0)));
  if (!ruleset.open()) return fail(std::string("Landlock ruleset: ") + std::strerror(errno));

  rulesetBuilder builder(ruleset.get(), abi, realPaths(plan.hidden));
  if (auto status = builder.allowBeneath("/", fsExecute | fsReadFile | fsReadDir); !status) return status;
  for (const auto& dir : realPaths(plan.writable))
    if (auto status = builder.allowBeneath(dir, all); !status) return status;
  const std::uint64_t deviceRights = fsReadFile | fsWriteFile | (abi >= 3 ? fsTruncate : 0);
  for (const char* device : openDevices)
    if (auto status = builder.addRule(device, deviceRights); !status) return status;

  if (::syscall(landlockRestrictSelf, ruleset.get(), 0) != 0)
    return fail(std::string("Landlock restriction: ") + std::strerror(errno));
  return {};
}

}  // namespace tolvo::sandbox
