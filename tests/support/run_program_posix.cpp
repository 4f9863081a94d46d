/*
 * Starts a program with its three standard streams on pipes, then serves those pipes from one poll
 * loop, so neither side can block the other on a full pipe. The constructor forks and keeps the
 * parent's pipe ends; finish() feeds the input, gathers both outputs, reaps the child and can give
 * a real result just once. A child that never got that far is killed and reaped by the destructor.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "support/child_start_posix.h"
#include "support/run_as_user_posix.h"
#include "support/run_program.h"
#include "support/running_program.h"

namespace tolvo::test {

runningProgram::runningProgram(const std::string& program, const ProgramRun& run) : run_(run) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return;

  // Prepared before the fork, so that the child has only to call exec() on it.
  const childStart start(program, run.args, run.env);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    // A copy of in[1] left open in the child would keep its own standard input from ever reaching
    // end of file.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (!run.workingDir.empty() && chdir(run.workingDir.c_str()) != 0) _exit(126);
    // Comes after chdir, so the directory is entered with the test's own rights.
    becomeUserInChild(run.user);
    start.exec();
  }
  // While the parent held out[1] or err[1], its reads would never see end of file and finish()
  // would run to the timeout.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  pid_ = pid;
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
}

runningProgram::~runningProgram() {
  // Once finish() has reaped the child, its id may belong to another process.
  if (pid_ > 0 && !finished_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_, err_})
    if (fd >= 0) close(fd);
}

void runningProgram::signal(int signal) {
  if (pid_ > 0 && !finished_) kill(pid_, signal);
}

ProgramResult runningProgram::finish() {
  ProgramResult result;
  if (pid_ <= 0 || finished_) return result;
  finished_ = true;

  // Feed standard input in the background of the poll loop: write what fits.
  ::signal(SIGPIPE, SIG_IGN);
  fcntl(in_, F_SETFL, O_NONBLOCK);
  std::size_t fed = 0;
  if (run_.stdinText.empty()) {
    close(in_);
    in_ = -1;
  }

  const auto deadline = std::chrono::steady_clock::now() + run_.timeout;
  int openOutputs = 2;
  while (openOutputs > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid_, SIGKILL);
      result.timedOut = true;
      break;
    }
    // poll skips an entry whose descriptor is -1, which is how an output already closed drops out.
    pollfd fds[3] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}, {in_, POLLOUT, 0}};
    poll(fds, in_ >= 0 ? 3 : 2, static_cast<int>(left.count()));
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        (i == 0 ? out_ : err_) = -1;
        --openOutputs;
      }
    }
    if (in_ >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = write(in_, run_.stdinText.data() + fed, run_.stdinText.size() - fed);
      if (n > 0) fed += static_cast<std::size_t>(n);
      // A failed write, such as EPIPE after the child closed its input, ends the feeding but not
      // the run.
      if (n < 0 || fed == run_.stdinText.size()) {
        close(in_);
        in_ = -1;
      }
    }
  }
  int status = 0;
  waitpid(pid_, &status, 0);
  // A child ended by a signal, the timeout's SIGKILL included, keeps status -1.
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

ProgramResult runProgram(const std::string& program, const ProgramRun& run) {
  return runningProgram(program, run).finish();
}

}  // namespace tolvo::test
