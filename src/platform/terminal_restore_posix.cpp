#include "platform/terminal_restore_posix.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace tolvo::platform {
namespace {

// What the handler needs, set before it is installed: a handler may only
// touch plain data and call async-signal-safe functions.
struct termios savedModes {};
char farewellBytes[32];
std::size_t farewellSize = 0;
constexpr int endingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS};
struct sigaction previousActions[std::size(endingSignals)];
bool handled[std::size(endingSignals)];

void restoreAndResignal(int signal) {
  const int saved = errno;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &savedModes);
  if (farewellSize > 0) {
    [[maybe_unused]] const ssize_t ignored = ::write(STDOUT_FILENO, farewellBytes, farewellSize);
  }
  for (std::size_t i = 0; i < std::size(endingSignals); ++i)
    if (endingSignals[i] == signal) ::sigaction(signal, &previousActions[i], nullptr);
  // Delivered once this handler returns, to what handled it before (a crash
  // faults again on its own).
  ::raise(signal);
  errno = saved;
}

}  // namespace

terminalRestore::terminalRestore(const struct termios& saved, std::string_view farewell) {
  savedModes = saved;
  farewellSize = std::min(farewell.size(), sizeof farewellBytes - 1);
  std::memcpy(farewellBytes, farewell.data(), farewellSize);
  struct sigaction action {};
  action.sa_handler = restoreAndResignal;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(endingSignals); ++i) {
    ::sigaction(endingSignals[i], nullptr, &previousActions[i]);
    handled[i] = previousActions[i].sa_handler != SIG_IGN;
    if (handled[i]) ::sigaction(endingSignals[i], &action, nullptr);
  }
}

terminalRestore::~terminalRestore() {
  for (std::size_t i = 0; i < std::size(endingSignals); ++i)
    if (handled[i]) ::sigaction(endingSignals[i], &previousActions[i], nullptr);
}

}  // namespace tolvo::platform
