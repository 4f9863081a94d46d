#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "platform/interrupt.h"

namespace tolvo::platform {

// A signal handler may only do async-signal-safe work: it writes one byte to
// a pipe, and a thread of the guard turns that into the callback.
struct interruptGuard::State {
  std::function<void()> onInterrupt;
  int pipe[2] = {-1, -1};
  struct sigaction previous {};
  std::thread task;
};

namespace {
std::atomic<int> signalPipe{-1};

void onSignal(int) {
  const int saved = errno;
  const int fd = signalPipe.load();
  if (fd >= 0) {
    const char byte = 'i';
    [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
  }
  errno = saved;
}
}  // namespace

interruptGuard::interruptGuard(std::function<void()> onInterrupt) : state_(std::make_unique<State>()) {
  state_->onInterrupt = std::move(onInterrupt);
  if (::pipe(state_->pipe) != 0) return;
  for (int fd : state_->pipe) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  ::fcntl(state_->pipe[1], F_SETFL, O_NONBLOCK);
  signalPipe.store(state_->pipe[1]);

  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &state_->previous);

  State* state = state_.get();
  state->task = std::thread([state] {
    // 'i' is a Ctrl+C; 'q' (from the destructor) ends the task.
    for (;;) {
      char byte = 0;
      const ssize_t n = ::read(state->pipe[0], &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n != 1 || byte == 'q') return;
      state->onInterrupt();
    }
  });
}

interruptGuard::~interruptGuard() {
  if (state_->pipe[1] < 0) return;
  ::sigaction(SIGINT, &state_->previous, nullptr);
  signalPipe.store(-1);
  const char quit = 'q';
  while (::write(state_->pipe[1], &quit, 1) < 0 && errno == EINTR) {
  }
  state_->task.join();
  ::close(state_->pipe[0]);
  ::close(state_->pipe[1]);
}

}  // namespace tolvo::platform
