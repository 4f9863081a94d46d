#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/child.h"
#include "platform/spawn_posix.h"
#include "util/paths.h"

namespace tolvo::platform {
namespace fs = std::filesystem;

Result<outputFile> outputFile::create(const fs::path& path) {
  // A link planted in the file's place is not followed (its target would be
  // cut to nothing), a pipe not waited on, and only a regular file emptied.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) return fail("open " + utf8FromPath(path) + ": " + std::strerror(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail("open " + utf8FromPath(path) + ": not a regular file");
  }
  if (::ftruncate(fd, 0) != 0) {
    const int error = errno;
    ::close(fd);
    return fail("open " + utf8FromPath(path) + ": " + std::strerror(error));
  }
  ::fchmod(fd, 0600);                                        // an existing file keeps its mode otherwise
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);  // the child writes as usual
  return outputFile(fd);
}

outputFile& outputFile::operator=(outputFile&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, invalidHandle);
  }
  return *this;
}

void outputFile::close() {
  if (handle_ == invalidHandle) return;
  ::close(static_cast<int>(handle_));
  handle_ = invalidHandle;
}

Result<std::unique_ptr<childProcess>> childProcess::start(const childRequest& request) {
  spawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (request.output && request.output->isOpen()) {
    const int fd = static_cast<int>(request.output->nativeHandle());
    posix_spawn_file_actions_adddup2(&setup.actions, fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, fd, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // File actions run in the order they were added, so standard output must already be the null
    // device when it is duplicated here.
    posix_spawn_file_actions_adddup2(&setup.actions, STDOUT_FILENO, STDERR_FILENO);
  }

  // Its own process group keeps the terminal's Ctrl+C away from it and lets a
  // kill take anything it started along.
  sigset_t defaults, empty;
  // Ignored signals and the signal mask survive an exec, so without these resets the child could
  // start deaf to an ordinary SIGTERM.
  sigemptyset(&defaults);
  for (int signal : {SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGCHLD}) sigaddset(&defaults, signal);
  sigemptyset(&empty);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  // Zero makes a new group whose id is the child's own process id, which is why kill can address
  // the group as -id_.
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  posix_spawnattr_setsigmask(&setup.attributes, &empty);

  std::vector<std::string> argTexts{request.program.string()};
  argTexts.insert(argTexts.end(), request.args.begin(), request.args.end());
  std::vector<std::string> envTexts = childEnvironment(request.extraEnv);
  std::vector<char*> argv = pointersTo(argTexts);
  std::vector<char*> envp = pointersTo(envTexts);

  pid_t pid = 0;
  const int error =
      posix_spawn(&pid, request.program.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
  // posix_spawn returns the error number instead of setting errno.
  if (error != 0) return fail("start " + utf8FromPath(request.program) + ": " + std::strerror(error));
  return std::unique_ptr<childProcess>(new childProcess(pid, -1));
}

childProcess::~childProcess() {
  std::lock_guard lock(mu_);
  if (reaped_) return;
  ::kill(-id_, SIGKILL);
  ::kill(id_, SIGKILL);
  int status = 0;
  while (::waitpid(id_, &status, 0) < 0 && errno == EINTR) {
  }
}

int childProcess::waitForExit() {
  // Wait without reaping, so the id stays taken (and `kill` safe) until the
  // reap below happens under the lock.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(id_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  std::lock_guard lock(mu_);
  // A repeated call finds reaped_ set and returns the stored code. Otherwise an exit with 3 gives
  // 3, while a child ended by SIGKILL has no exit status and gives -1.
  if (!reaped_) {
    int status = 0;
    pid_t reaped = -1;
    while ((reaped = ::waitpid(id_, &status, 0)) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    exitCode_ = (reaped == id_ && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  }
  return exitCode_;
}

void childProcess::kill() {
  std::lock_guard lock(mu_);
  if (reaped_) return;
  ::kill(-id_, SIGKILL);
  ::kill(id_, SIGKILL);  // in case it left its group
}

int currentProcessId() { return static_cast<int>(::getpid()); }

Result<fs::path> findOnSearchPath(const std::string& name) {
  const std::string path = findProgram(name);
  if (path.empty() || ::access(path.c_str(), X_OK) != 0) return fail(name + " not found on the search path");
  return fs::path(path);
}

}  // namespace tolvo::platform
