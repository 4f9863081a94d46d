#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace tolvo::platform
