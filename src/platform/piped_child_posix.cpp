/*
 * Runs a child on POSIX systems with its standard input and output joined to this program by
 * pipes. start makes the pipes and spawns the child as leader of a process group; write and read
 * then poll around those pipes, so that one can give up at a deadline and the other can be woken
 * through a third pipe. Signalling and reaping share one mutex and the `reaped` flag, so that no
 * signal goes to a process id already given back to the system.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/file_descriptor_posix.h"
#include "platform/piped_child.h"
#include "platform/spawn_posix.h"
#include "util/paths.h"

namespace tolvo::platform {
namespace {

using Clock = std::chrono::steady_clock;

// An interrupted poll begins again with its whole timeout, so callers with a deadline check the
// clock themselves. A timeout of -1 waits without limit, and no descriptors at all make it a plain
// sleep, as in waitForExit.
int pollFor(pollfd* fds, nfds_t count, int timeoutMs) {
  int ready = 0;
  while ((ready = ::poll(fds, count, timeoutMs)) < 0 && errno == EINTR) {
  }
  return ready;
}

}  // namespace

struct pipedChild::parts {
  pid_t pid = -1;
  fileDescriptor input, output;
  // Written to by stopReading, so a blocked read wakes.
  fileDescriptor wakeRead, wakeWrite;
  std::mutex mu;  // guards `reaped` against a concurrent kill
  bool reaped = false;

  // Reaps the child if it has exited; whether it has. What it left running
  // in its group is killed first, while the group's id is still its own
  // (an unreaped leader keeps it from being reused). Called under `mu`.
  bool reapIfExited(bool block) {
    if (reaped) return true;
    siginfo_t info{};
    int result = -1;
    // WNOWAIT reports the exit but leaves the child unreaped, so its id stays taken until waitpid
    // below. With WNOHANG and a child still running, waitid succeeds and si_pid stays 0, which the
    // comparison with `pid` turns into false.
    while ((result = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG))) < 0 &&
           errno == EINTR) {
    }
    if (result < 0) {
      // ECHILD: there is no such child left to wait for. Counting it as reaped stops later signals
      // to an id that may be in use again.
      reaped = errno == ECHILD;
      return reaped;
    }
    if (info.si_pid != pid) return false;
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    reaped = true;
    return true;
  }
  void signalGroup(int signal) {
    // Held across both kills, so waitForExit cannot reap the child between the check and the
    // signal.
    std::lock_guard lock(mu);
    if (reaped) return;
    ::kill(-pid, signal);
    ::kill(pid, signal);  // in case it left its group
  }
};

pipedChild::pipedChild(std::unique_ptr<parts> owned) : parts_(std::move(owned)) {}

Result<std::unique_ptr<pipedChild>> pipedChild::start(const pipedChildRequest& request) {
  const std::string path = findProgram(request.program);
  if (path.empty()) return fail(request.program + " not found on the search path");

  auto owned = std::make_unique<parts>();
  fileDescriptor childInput, childOutput;
  // The read end comes first: the child reads childInput and writes childOutput, and this side
  // keeps the opposite ends.
  if (!makePipe(childInput, owned->input) || !makePipe(owned->output, childOutput) ||
      !makePipe(owned->wakeRead, owned->wakeWrite))
    return fail("start " + request.program + ": " + std::strerror(errno));
  ::fcntl(owned->input.get(), F_SETFL, O_NONBLOCK);

  spawnSetup setup;
  posix_spawn_file_actions_adddup2(&setup.actions, childInput.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, childOutput.get(), STDOUT_FILENO);
  if (request.errors && request.errors->isOpen())
    posix_spawn_file_actions_adddup2(&setup.actions, static_cast<int>(request.errors->nativeHandle()), STDERR_FILENO);
  else posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (!request.workingDir.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, request.workingDir.c_str());

  sigset_t defaults, empty;
  // Ignored and blocked signals survive exec, so without these two sets the child would start with
  // whatever this program ignores or blocks.
  sigemptyset(&defaults);
  for (int signal : {SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGCHLD}) sigaddset(&defaults, signal);
  sigemptyset(&empty);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  // Group 0 stands for a new group whose id is the child's own pid, which is what lets kill(-pid)
  // reach the child and its children.
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  posix_spawnattr_setsigmask(&setup.attributes, &empty);

  std::vector<std::string> argTexts{path};
  argTexts.insert(argTexts.end(), request.args.begin(), request.args.end());
  std::vector<std::string> envTexts = childEnvironment(request.extraEnv);
  std::vector<char*> argv = pointersTo(argTexts);
  std::vector<char*> envp = pointersTo(envTexts);
  const int error = posix_spawn(&owned->pid, path.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
  // posix_spawn returns its error number instead of setting errno. No pipedChild exists on this
  // path, so its destructor cannot signal with `pid` still -1, which kill takes to mean every
  // process it may reach.
  if (error != 0) return fail("start " + request.program + ": " + std::strerror(error));
  return std::unique_ptr<pipedChild>(new pipedChild(std::move(owned)));
}

pipedChild::~pipedChild() {
  // kill locks the mutex itself, so it must come before the lock here. The blocking reap then
  // waits only for a child that has been sent SIGKILL; if waitForExit has already reaped it, both
  // steps do nothing.
  kill();
  std::lock_guard lock(parts_->mu);
  parts_->reapIfExited(true);
}

Status pipedChild::write(std::string_view data, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!data.empty()) {
    if (!parts_->input.open()) return fail(errorKind::io, "the server's input is closed");
    // start made this end non-blocking, so a full pipe gives EAGAIN, or a part of the data is
    // taken and the loop goes on with the rest. The deadline is looked at only when nothing could
    // be written.
    const ssize_t written = ::write(parts_->input.get(), data.data(), data.size());
    if (written > 0) {
      data.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN)
      return fail(errorKind::io, std::string("write to the server: ") + std::strerror(errno));
    // The cast drops the fraction of a millisecond and the 1 added below makes up for it: with 4.6
    // ms left, `left` is 4 and poll waits 5, not waking just short of the deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return fail(errorKind::io, "the server does not read its input");
    pollfd fd{parts_->input.get(), POLLOUT, 0};
    pollFor(&fd, 1, static_cast<int>(left.count()) + 1);
  }
  return {};
}

Result<std::size_t> pipedChild::read(char* buffer, std::size_t size) {
  for (;;) {
    pollfd fds[2] = {{parts_->output.get(), POLLIN, 0}, {parts_->wakeRead.get(), POLLIN, 0}};
    if (pollFor(fds, 2, -1) < 0)
      return fail(errorKind::io, std::string("read from the server: ") + std::strerror(errno));
    // Tested before the output, so after stopReading even output still waiting in the pipe is left
    // unread.
    if (fds[1].revents) return std::size_t{0};
    const ssize_t count = ::read(parts_->output.get(), buffer, size);
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno != EINTR && errno != EAGAIN)
      return fail(errorKind::io, std::string("read from the server: ") + std::strerror(errno));
  }
}

void pipedChild::stopReading() {
  // The byte is never taken out of the pipe, so wakeRead stays readable and later reads end as
  // well.
  const char wake = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(parts_->wakeWrite.get(), &wake, 1);
}

void pipedChild::closeInput() { parts_->input.reset(); }

bool pipedChild::waitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // The pauses run 1, 2, 4, 8, 16, 32 and then 50 ms. The mutex is free during each, so kill and
  // terminate can get in. A timeout of 0 checks once. When this returns true, the rest of the
  // child's group has been killed too.
  for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, std::chrono::milliseconds(50))) {
    {
      std::lock_guard lock(parts_->mu);
      if (parts_->reapIfExited(false)) return true;
    }
    if (Clock::now() >= deadline) return false;
    // No descriptor tells of a child's exit without taking SIGCHLD from the
    // rest of the program; a short, growing pause does.
    pollFor(nullptr, 0, static_cast<int>(pause.count()));
  }
}

void pipedChild::terminate() { parts_->signalGroup(SIGTERM); }

void pipedChild::kill() { parts_->signalGroup(SIGKILL); }

}  // namespace tolvo::platform
