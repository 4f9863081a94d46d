/*
 * Answers console questions through the standard descriptors: terminal sizes by ioctl, input and
 * output by plain read and write calls repeated when a signal interrupts them. Hiding typed input
 * changes the terminal's modes, which outlive the process, so shownTyping and typingRestore keep
 * the way back; being shared by the whole program, they serve one hiddenTyping at a time.
 */
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <optional>

#include "platform/console.h"
#include "platform/terminal_restore_posix.h"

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

// The terminal modes from before typing was hidden, and what shows typing
// again when a signal ends the program meanwhile.
struct termios shownTyping {};
std::optional<terminalRestore> typingRestore;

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

int detectConsoleRows() {
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_row;
}

void writeStream(stdStream stream, std::string_view text) {
  const int fd = descriptor(stream);
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // a closed or broken stream: nothing more can be shown
    }
    // A write may take only part of the text: if 4 of 10 bytes went out, the next turn sends the
    // other 6.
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
  // The count must come before the flush, which leaves nothing to count.
  const bool typed = ::ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting > 0;
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  return typed;
}

hiddenTyping::hiddenTyping() {
  struct termios modes {};
  if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &modes) != 0) return;
  shownTyping = modes;
  // Set up before echo goes off, so that a signal arriving in between already finds the old modes.
  typingRestore.emplace(modes, "");
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // ECHONL still shows the line end while ECHO is off.
  modes.c_lflag |= ECHONL;
  active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &modes) == 0;
  if (!active_) typingRestore.reset();
}

hiddenTyping::~hiddenTyping() {
  if (!active_) return;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &shownTyping);
  // Dropped only after the modes are back, so a signal before that point is still covered.
  typingRestore.reset();
}

}  // namespace tolvo::platform
