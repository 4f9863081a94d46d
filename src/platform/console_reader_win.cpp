#include "platform/console_reader_win.h"

#include "platform/wide.h"

namespace tolvo::platform {

long consoleReader::read(char* buffer, std::size_t size) {
  while (pending_.empty()) {
    wchar_t units[1024];
    DWORD count = 0;
    if (!read_(units, 1024, &count)) return -1;
    if (count == 0) return 0;
    pending_ = narrow(std::wstring_view(units, count));
    if (pending_.front() == '\x1a') return 0;  // Ctrl+Z: end of input
  }
  const std::size_t n = pending_.size() < size ? pending_.size() : size;
  pending_.copy(buffer, n);
  pending_.erase(0, n);
  return static_cast<long>(n);
}

}  // namespace tolvo::platform
