#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "platform/interrupt.h"

namespace tolvo::platform {
namespace {

// The pipe of the innermost guard catching each signal.
std::atomic<int> interruptRelayPipe{-1};
std::atomic<int> terminateRelayPipe{-1};

std::atomic<int>& relayPipeFor(int signal) { return signal == SIGTERM ? terminateRelayPipe : interruptRelayPipe; }

// A signal handler may only do async-signal-safe work: it writes the
// signal's letter to the pipe, and the relay's task turns that into a call.
void relaySignal(int signal) {
  const int saved = errno;
  const int fd = relayPipeFor(signal).load();
  if (fd >= 0) {
    const char letter = signal == SIGTERM ? 't' : 'i';
    [[maybe_unused]] const ssize_t ignored = ::write(fd, &letter, 1);
  }
  errno = saved;
}

}  // namespace

// Catches `signals` while it lives and hands each to `onSignal` on a task
// of its own; puts back what it found, handler and pipe, when it ends.
class signalRelay {
 public:
  signalRelay(std::vector<int> signals, std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {
    if (::pipe(pipe_) != 0) return;
    for (int fd : pipe_) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(pipe_[1], F_SETFL, O_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = relaySignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : signals) {
      caught& entry = caught_.emplace_back(caught{signal, {}, relayPipeFor(signal).exchange(pipe_[1])});
      ::sigaction(signal, &action, &entry.previous);
    }
    task_ = std::thread([this] {
      // 'i' and 't' are signals; 'q' (from the destructor) ends the task.
      for (;;) {
        char letter = 0;
        const ssize_t n = ::read(pipe_[0], &letter, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1 || letter == 'q') return;
        onSignal_(letter == 't' ? SIGTERM : SIGINT);
      }
    });
  }

  ~signalRelay() {
    if (pipe_[1] < 0) return;
    for (auto entry = caught_.rbegin(); entry != caught_.rend(); ++entry) {
      ::sigaction(entry->signal, &entry->previous, nullptr);
      relayPipeFor(entry->signal).store(entry->previousPipe);
    }
    const char quit = 'q';
    while (::write(pipe_[1], &quit, 1) < 0 && errno == EINTR) {
    }
    task_.join();
    ::close(pipe_[0]);
    ::close(pipe_[1]);
  }

  signalRelay(const signalRelay&) = delete;
  signalRelay& operator=(const signalRelay&) = delete;

 private:
  struct caught {
    int signal;
    struct sigaction previous;
    int previousPipe;
  };
  std::function<void(int)> onSignal_;
  int pipe_[2] = {-1, -1};
  std::vector<caught> caught_;
  std::thread task_;
};

struct interruptGuard::State {
  signalRelay relay;
};

interruptGuard::interruptGuard(std::function<void()> onInterrupt)
    : state_(new State{signalRelay({SIGINT}, [call = std::move(onInterrupt)](int) { call(); })}) {}

interruptGuard::~interruptGuard() = default;

struct terminationGuard::State {
  signalRelay relay;
};

terminationGuard::terminationGuard(std::function<void(endRequest)> onRequest)
    : state_(new State{signalRelay({SIGINT, SIGTERM}, [call = std::move(onRequest)](int signal) {
        call(signal == SIGTERM ? endRequest::terminate : endRequest::interrupt);
      })}) {}

terminationGuard::~terminationGuard() = default;

}  // namespace tolvo::platform
