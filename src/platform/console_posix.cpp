#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "platform/console.h"

namespace tolvo::platform {
namespace {

int descriptor(stdStream stream) {
  switch (stream) {
    case stdStream::In: return STDIN_FILENO;
    case stdStream::Out: return STDOUT_FILENO;
    case stdStream::Err: return STDERR_FILENO;
  }
  return STDOUT_FILENO;
}

// The terminal modes from before typing was hidden, and the signals that
// would end the program meanwhile: their handler shows typing again first.
struct termios shownTyping {};
constexpr int endingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction previousActions[std::size(endingSignals)];
bool handled[std::size(endingSignals)];

void showTypingAndResignal(int signal) {
  const int saved = errno;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &shownTyping);
  for (std::size_t i = 0; i < std::size(endingSignals); ++i)
    if (endingSignals[i] == signal) ::sigaction(signal, &previousActions[i], nullptr);
  // Delivered once this handler returns, to what handled it before.
  ::raise(signal);
  errno = saved;
}

}  // namespace

bool isCharDevice(stdStream stream) {
  struct stat info {};
  if (fstat(descriptor(stream), &info) != 0) return false;
  return S_ISCHR(info.st_mode);
}

void enableVirtualTerminal() {}

int detectConsoleColumns() {
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void writeStream(stdStream stream, std::string_view text) {
  const int fd = descriptor(stream);
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // a closed or broken stream: nothing more can be shown
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

long readStandardInput(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

bool discardConsoleInput() {
  if (!::isatty(STDIN_FILENO)) return false;
  // Counts the whole lines waiting (a line still being typed is dropped too).
  int waiting = 0;
  const bool typed = ::ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting > 0;
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  return typed;
}

hiddenTyping::hiddenTyping() {
  struct termios modes {};
  if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &modes) != 0) return;
  shownTyping = modes;
  struct sigaction action {};
  action.sa_handler = showTypingAndResignal;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(endingSignals); ++i) {
    ::sigaction(endingSignals[i], nullptr, &previousActions[i]);
    // A signal the program ignores cannot end it.
    handled[i] = previousActions[i].sa_handler != SIG_IGN;
    if (handled[i]) ::sigaction(endingSignals[i], &action, nullptr);
  }
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  modes.c_lflag |= ECHONL;
  active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &modes) == 0;
  if (!active_) {
    for (std::size_t i = 0; i < std::size(endingSignals); ++i)
      if (handled[i]) ::sigaction(endingSignals[i], &previousActions[i], nullptr);
  }
}

hiddenTyping::~hiddenTyping() {
  if (!active_) return;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &shownTyping);
  for (std::size_t i = 0; i < std::size(endingSignals); ++i)
    if (handled[i]) ::sigaction(endingSignals[i], &previousActions[i], nullptr);
}

}  // namespace tolvo::platform
