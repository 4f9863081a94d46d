#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_descriptor_posix.h"
#include "platform/files.h"
#include "sandbox/namespaces_posix.h"
#include "sandbox/overlay_view.h"
#include "util/paths.h"
#include "util/strings.h"

namespace tolvo::sandbox {
namespace fs = std::filesystem;
namespace {

using platform::fileDescriptor;

Error systemError(const std::string& what, int error) {
  return fail(errorKind::io, what + ": " + std::strerror(error));
}

constexpr std::string_view viewPrefix = "view-";

std::string viewName() {
  std::random_device seed;
  return std::string(viewPrefix) + std::to_string(::getpid()) + "-" + std::to_string(seed() % 1000000000u);
}

// The process a view's name says made it; none for a name of another form.
std::optional<pid_t> viewMaker(const std::string& name) {
  if (!name.starts_with(viewPrefix)) return std::nullopt;
  const std::size_t dash = name.find('-', viewPrefix.size());
  if (dash == std::string::npos) return std::nullopt;
  const auto pid = parseDecimal(std::string_view(name).substr(viewPrefix.size(), dash - viewPrefix.size()));
  if (!pid || *pid <= 0) return std::nullopt;
  return static_cast<pid_t>(*pid);
}

Status configure(int context, const char* key, const fs::path& value) {
  if (::fsconfig(context, FSCONFIG_SET_STRING, key, value.c_str(), 0) == 0) return {};
  return systemError(std::string("the overlay refused ") + key + " " + utf8FromPath(value), errno);
}

Status flag(int context, const char* key, const char* value) {
  const unsigned command = value ? FSCONFIG_SET_STRING : FSCONFIG_SET_FLAG;
  if (::fsconfig(context, command, key, value, 0) == 0) return {};
  return systemError(std::string("the overlay refused ") + key, errno);
}

// Removes `dir` and everything below it, giving each directory back the
// access the overlay or the command may have taken from it before going
// in; deep trees are walked with a list, not by recursion.
void removeTree(const fs::path& dir) {
  std::error_code error;
  std::vector<std::pair<fs::path, bool>> pending{{dir, false}};  // a directory, and whether it was emptied
  while (!pending.empty()) {
    auto [path, emptied] = pending.back();
    if (emptied || !fs::is_directory(fs::symlink_status(path, error))) {
      fs::remove(path, error);
      pending.pop_back();
      continue;
    }
    pending.back().second = true;
    ::chmod(path.c_str(), 0700);
    for (const auto& entry : fs::directory_iterator(path, error)) pending.emplace_back(entry.path(), false);
  }
}

}  // namespace

Result<overlayDirs> makeOverlayDirs(const fs::path& base) {
  const overlayDirs dirs = overlayDirsFor(base / viewName() / "upper");
  for (const fs::path& dir : {dirs.upper, dirs.work})
    if (auto made = platform::createPrivateDirectories(dir); !made) return made.error();
  return dirs;
}

void removeAbandonedViews(const fs::path& base) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(base, error)) {
    const auto maker = viewMaker(entry.path().filename().string());
    if (!maker || entry.is_symlink(error) || !entry.is_directory(error)) continue;
    // A number taken again by another process keeps the view a while longer.
    if (::kill(*maker, 0) == 0 || errno != ESRCH) continue;
    removeTree(entry.path());
  }
}

Result<std::int64_t> markViewStart(const overlayDirs& dirs) {
  // The system hands out status change times in order whatever the clock's
  // tick, so a file stamped now sits between what changed before and after.
  const fs::path mark = dirs.upper.parent_path() / "started";
  const fileDescriptor file(::open(mark.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  struct stat info {};
  if (!file.open() || ::fchmod(file.get(), 0600) != 0 || ::fstat(file.get(), &info) != 0)
    return systemError("could not mark the command's start", errno);
  return static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
}

overlayDirs overlayDirsFor(const fs::path& upper) { return {upper, upper.parent_path() / "work"}; }

void removeOverlayDirs(const overlayDirs& dirs) { removeTree(dirs.upper.parent_path()); }

Status mountOverlayView(const fs::path& workingDir, const overlayDirs& dirs) {
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return systemError("could not make the mounts private", errno);
  const fileDescriptor context(::fsopen("overlay", FSOPEN_CLOEXEC));
  if (!context.open()) return systemError("the kernel offers no overlay mounts here", errno);
  // "lowerdir+" takes one directory as it is: no separators to escape.
  for (auto status : {configure(context.get(), "lowerdir+", workingDir),
                      configure(context.get(), "upperdir", dirs.upper), configure(context.get(), "workdir", dirs.work),
                      flag(context.get(), "userxattr", nullptr), flag(context.get(), "redirect_dir", "off"),
                      flag(context.get(), "index", "off"), flag(context.get(), "metacopy", "off")})
    if (!status) return status;
  if (::fsconfig(context.get(), FSCONFIG_CMD_CREATE, nullptr, nullptr, 0) != 0)
    return systemError("the overlay could not be mounted on " + utf8FromPath(workingDir), errno);
  const fileDescriptor mounted(::fsmount(context.get(), FSMOUNT_CLOEXEC, 0));
  if (!mounted.open()) return systemError("the overlay could not be mounted", errno);
  if (::move_mount(mounted.get(), "", AT_FDCWD, workingDir.c_str(), MOVE_MOUNT_F_EMPTY_PATH) != 0)
    return systemError("the overlay could not be put on " + utf8FromPath(workingDir), errno);
  // The current directory still is the project below the mount.
  if (::chdir(workingDir.c_str()) != 0) return systemError("could not enter the view", errno);
  return {};
}

Status startPidNamespace() {
  if (::unshare(CLONE_NEWPID) != 0) return systemError("could not make a PID namespace", errno);
  return {};
}

void endWithParent(int channel) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // A parent that died before the line above has closed its end already;
  // its number tells nothing here, outside the namespace.
  struct pollfd parent {
    channel, 0, 0
  };
  if (::poll(&parent, 1, 0) > 0 && (parent.revents & (POLLHUP | POLLERR)) != 0) ::_exit(137);
}

std::string overlayViewRefused(const fs::path& trialDir) {
  auto dirs = makeOverlayDirs(trialDir);
  if (!dirs) return dirs.error().message;
  const fs::path lower = dirs->upper.parent_path() / "lower";
  if (auto made = platform::createPrivateDirectories(lower); !made) {
    removeOverlayDirs(*dirs);
    return made.error().message;
  }
  fileDescriptor readEnd, writeEnd;
  if (!platform::makePipe(readEnd, writeEnd)) {
    removeOverlayDirs(*dirs);
    return systemError("could not try a view", errno).message;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    // The child tells why it failed through the pipe; nothing else.
    Status tried = enterNamespaces(false);
    if (tried) tried = mountOverlayView(lower, *dirs);
    if (!tried) {
      [[maybe_unused]] const ssize_t written =
          ::write(writeEnd.get(), tried.error().message.data(), tried.error().message.size());
    }
    ::_exit(tried ? 0 : 1);
  }
  writeEnd.reset();
  std::string why;
  char buffer[512];
  for (ssize_t got; child > 0 && (got = ::read(readEnd.get(), buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    why.append(buffer, static_cast<std::size_t>(got));
  }
  int status = 0;
  if (child > 0)
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  removeOverlayDirs(*dirs);
  if (child < 0) return systemError("could not try a view", errno).message;
  if (why.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) why = "the trial ended abnormally";
  return why;
}

}  // namespace tolvo::sandbox
