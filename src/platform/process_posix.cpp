// POSIX process runner: posix_spawn into a process group of the child's own,
// one pipe for standard output and error, and a single poll loop that
// reads output, feeds input and wakes for the stop signal (a self-pipe), the
// child's end (a process descriptor, where the kernel has them) and the time
// limit; nothing in it ticks while a child runs quietly.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file_descriptor_posix.h"
#include "platform/process.h"
#include "platform/spawn_posix.h"

namespace tolvo::platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long output is still read after the child exited or was killed, for
// pipes that its own children keep open.
constexpr milliseconds drainGrace{2000};
// Without a process descriptor the child's end is looked for on a timer:
// often while its output is closed, so short-lived programs return at once,
// and now and then while a grandchild may hold the output open.
constexpr milliseconds exitPollClosed{10};
constexpr milliseconds exitPollOpen{100};

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// The stop signal as a descriptor for the poll set: cancelling the context
// writes a byte into a pipe whose read end the loop watches.
class stopPipe {
 public:
  // False when the pipe cannot be made.
  bool watch(const cancelContext& stop) {
    if (!makePipe(readEnd_, writeEnd_)) return false;
    setNonBlocking(writeEnd_.get());
    hook_ = stop.onCancel([fd = writeEnd_.get()] {
      const char byte = 's';
      [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
    });
    return true;
  }
  int fd() const { return readEnd_.get(); }

 private:
  fileDescriptor readEnd_;
  fileDescriptor writeEnd_;
  cancelHook hook_;  // last, so that it is gone before the pipe closes
};

// A descriptor that becomes readable when the child ends (Linux 5.3 and
// later); none elsewhere, and the loop looks on a timer instead.
fileDescriptor exitDescriptor([[maybe_unused]] pid_t pid) {
#ifdef SYS_pidfd_open
  return fileDescriptor(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
  return fileDescriptor();
#endif
}

// Writing to a child that closed its input must give EPIPE, not end this
// process: SIGPIPE is blocked on this thread while the child runs, and one
// raised by our own write is taken off the queue before the mask returns.
class sigpipeBlock {
 public:
  sigpipeBlock() {
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous_);
  }
  ~sigpipeBlock() {
    sigset_t pending;
    sigpending(&pending);
    if (!wasPending_ && sigismember(&pending, SIGPIPE) == 1) {
      sigset_t pipeOnly;
      sigemptyset(&pipeOnly);
      sigaddset(&pipeOnly, SIGPIPE);
      const timespec now{0, 0};
      sigtimedwait(&pipeOnly, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  sigpipeBlock(const sigpipeBlock&) = delete;
  sigpipeBlock& operator=(const sigpipeBlock&) = delete;

 private:
  sigset_t previous_{};
  bool wasPending_ = false;
};

// The spawn attributes: a new process group led by the child, default
// actions for the signals a parent may ignore, and nothing blocked.
class spawnSettings {
 public:
  spawnSettings() {
    posix_spawnattr_init(&attr_);
    posix_spawn_file_actions_init(&actions_);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU, SIGUSR1,
                          SIGUSR2, SIGALRM, SIGXFSZ})
      sigaddset(&defaults, sig);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attr_, 0);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
  }
  ~spawnSettings() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  spawnSettings(const spawnSettings&) = delete;
  spawnSettings& operator=(const spawnSettings&) = delete;

  posix_spawnattr_t* attr() { return &attr_; }
  posix_spawn_file_actions_t* actions() { return &actions_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

// One started child and everything the loop tracks about it.
class runningChild {
 public:
  runningChild(const processRequest& request, processResult& result) : request_(request), result_(result) {}

  // Starts the child; false (with the start error set) when it could not be.
  bool start();
  // Reads, feeds and watches until the child has ended and its output is
  // read or the grace period after its end has passed; then ends its group.
  void run();

 private:
  void kill();
  void readOutput();
  void writeInput();
  void checkExit(bool block);
  // The poll's time-out in milliseconds; -1 for none.
  int nextWait(Clock::time_point now) const;

  const processRequest& request_;
  processResult& result_;
  pid_t pid_ = -1;
  fileDescriptor output_;
  fileDescriptor input_;
  fileDescriptor exit_;
  stopPipe stop_;
  std::size_t inputWritten_ = 0;
  bool exited_ = false;  // the child has ended (not yet reaped, so its pid stays reserved)
  bool killed_ = false;
  std::optional<Clock::time_point> deadline_;
  std::optional<Clock::time_point> graceEnd_;
};

bool runningChild::start() {
  const auto startFailed = [&](const std::string& why) {
    result_.startError = "could not start " + request_.program + ": " + why;
    return false;
  };
  const std::string path = findProgram(request_.program);
  if (path.empty()) return startFailed("not found on the search path");
  if (!request_.workingDir.empty()) {
    struct stat info {};
    if (::stat(request_.workingDir.c_str(), &info) != 0)
      return startFailed("working directory " + request_.workingDir + ": " + std::strerror(errno));
    if (!S_ISDIR(info.st_mode))
      return startFailed("working directory " + request_.workingDir + ": " + std::strerror(ENOTDIR));
  }

  fileDescriptor childOutput;
  fileDescriptor childInput;
  if (!stop_.watch(request_.stop)) return startFailed(std::strerror(errno));
  if (!makePipe(output_, childOutput)) return startFailed(std::strerror(errno));
  if (request_.input) {
    if (!makePipe(childInput, input_)) return startFailed(std::strerror(errno));
  } else {
    childInput.adopt(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!childInput.open()) return startFailed(std::string("/dev/null: ") + std::strerror(errno));
  }

  spawnSettings settings;
  posix_spawn_file_actions_adddup2(settings.actions(), childInput.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(settings.actions(), childOutput.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(settings.actions(), childOutput.get(), STDERR_FILENO);
  if (!request_.workingDir.empty())
    posix_spawn_file_actions_addchdir_np(settings.actions(), request_.workingDir.c_str());

  std::vector<std::string> argTexts{request_.program};
  argTexts.insert(argTexts.end(), request_.args.begin(), request_.args.end());
  std::vector<std::string> envTexts = childEnvironment(request_.extraEnv);
  std::vector<char*> argv = pointersTo(argTexts);
  std::vector<char*> envp = pointersTo(envTexts);

  const int error = ::posix_spawn(&pid_, path.c_str(), settings.actions(), settings.attr(), argv.data(), envp.data());
  if (error != 0) {
    pid_ = -1;
    return startFailed(std::strerror(error));
  }
  // Only the child may hold its ends, or end of output would never come.
  childOutput.reset();
  childInput.reset();
  setNonBlocking(output_.get());
  if (input_.open()) setNonBlocking(input_.get());
  exit_ = exitDescriptor(pid_);

  if (request_.timeout.count() > 0) deadline_ = Clock::now() + request_.timeout;
  return true;
}

void runningChild::kill() {
  ::killpg(pid_, SIGKILL);
  killed_ = true;
  graceEnd_ = Clock::now() + drainGrace;
  input_.reset();
}

void runningChild::readOutput() {
  char buffer[65536];
  for (int reads = 0; reads < 16; ++reads) {
    const ssize_t count = ::read(output_.get(), buffer, sizeof buffer);
    if (count > 0) {
      const std::string_view piece(buffer, static_cast<std::size_t>(count));
      if (request_.onOutput) request_.onOutput(piece);
      else result_.output.append(piece);
      continue;
    }
    if (count < 0 && (errno == EINTR)) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    output_.reset();  // end of output, or an error that ends it just the same
    return;
  }
}

void runningChild::writeInput() {
  const std::string& input = *request_.input;
  while (inputWritten_ < input.size()) {
    const ssize_t count = ::write(input_.get(), input.data() + inputWritten_, input.size() - inputWritten_);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (count < 0) break;  // the child closed its input; the rest is not wanted
    inputWritten_ += static_cast<std::size_t>(count);
  }
  input_.reset();
}

// Notes the child's end without reaping it, so its pid (and with it the
// process group's id) cannot be reused before the group is killed.
void runningChild::checkExit(bool block) {
  if (exited_) return;
  siginfo_t info{};
  const int flags = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, flags) != 0) {
    if (errno == EINTR) return;
    exited_ = true;  // nothing left to wait for
    return;
  }
  if (info.si_pid == 0) return;  // still running
  exited_ = true;
  if (!graceEnd_) graceEnd_ = Clock::now() + drainGrace;
}

int runningChild::nextWait(Clock::time_point now) const {
  std::optional<milliseconds> wait;
  const auto atMost = [&](milliseconds most) { wait = wait ? std::min(*wait, most) : most; };
  const auto until = [&](Clock::time_point when) {
    return std::chrono::duration_cast<milliseconds>(when - now) + milliseconds(1);
  };
  if (!exited_ && !exit_.open()) atMost(output_.open() ? exitPollOpen : exitPollClosed);
  if (deadline_ && !killed_ && !exited_) atMost(until(*deadline_));
  if (graceEnd_) atMost(until(*graceEnd_));
  return wait ? static_cast<int>(std::max(*wait, milliseconds(0)).count()) : -1;
}

void runningChild::run() {
  for (;;) {
    checkExit(false);
    if (exited_ && !output_.open()) break;
    const auto now = Clock::now();
    if (graceEnd_ && now >= *graceEnd_) break;
    if (!killed_ && !exited_) {
      if (deadline_ && now >= *deadline_) {
        result_.timedOut = true;
        kill();
        continue;
      }
      if (request_.stop.cancelled()) {
        result_.stopped = true;
        kill();
        continue;
      }
    }

    pollfd fds[4];
    nfds_t count = 0;
    const auto watch = [&](bool wanted, int fd, short events) {
      if (!wanted) return count;
      fds[count] = {fd, events, 0};
      return count++;
    };
    const nfds_t outputSlot = watch(output_.open(), output_.get(), POLLIN);
    const nfds_t inputSlot = watch(input_.open(), input_.get(), POLLOUT);
    // Both stay readable once they fire: the loop's top takes them in and
    // drops them from the set.
    watch(!killed_ && !exited_, stop_.fd(), POLLIN);
    watch(!exited_ && exit_.open(), exit_.get(), POLLIN);
    const int ready = ::poll(fds, count, nextWait(now));
    if (ready <= 0) continue;
    if (output_.open() && fds[outputSlot].revents != 0) readOutput();
    if (input_.open() && fds[inputSlot].revents != 0) writeInput();
  }

  // Whatever the child left behind in its group goes with it; the pid is
  // still reserved by the unreaped child, so the group id cannot be stale.
  ::killpg(pid_, SIGKILL);
  output_.reset();
  input_.reset();
  int status = 0;
  pid_t reaped = -1;
  do reaped = ::waitpid(pid_, &status, 0);
  while (reaped < 0 && errno == EINTR);
  // Without the status (someone else reaped the child) nothing is claimed.
  if (killed_ || reaped != pid_) return;
  if (WIFEXITED(status)) result_.exitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
}

}  // namespace

processRequest interpreterRequest(std::string_view commandLine) {
  processRequest request;
  request.program = "/bin/sh";
  request.args = {"-c", std::string(commandLine)};
  return request;
}

std::string_view interpreterName() { return "/bin/sh"; }

processResult runProcess(const processRequest& request) {
  processResult result;
  std::optional<sigpipeBlock> quietPipe;
  if (request.input) quietPipe.emplace();
  runningChild child(request, result);
  if (child.start()) child.run();
  return result;
}

}  // namespace tolvo::platform
