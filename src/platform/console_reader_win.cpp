#include "platform/console_reader_win.h"

#include <utility>

#include "platform/wide.h"

namespace tolvo::platform {
namespace {

bool isHighSurrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace

long consoleReader::read(char* buffer, std::size_t size) {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (!pending_.empty()) {
        const std::size_t n = pending_.size() < size ? pending_.size() : size;
        pending_.copy(buffer, n);
        pending_.erase(0, n);
        return static_cast<long>(n);
      }
    }
    wchar_t units[1024];
    DWORD count = 0;
    SetLastError(ERROR_SUCCESS);  // a successful call need not set it
    if (!read_(units, 1024, &count)) return -1;
    if (count == 0) {
      // Ctrl+C cuts a read short like this, and the console goes on: read
      // again. Nothing read for any other reason is the end of input.
      if (GetLastError() == ERROR_OPERATION_ABORTED) continue;
      return 0;
    }
    std::lock_guard lock(mutex_);
    std::wstring text = std::exchange(heldUnit_, std::wstring());
    text.append(units, count);
    // A character beyond U+FFFF may arrive in halves when a long line fills
    // the buffer: its first half waits for the second.
    if (isHighSurrogate(text.back())) {
      heldUnit_ = text.back();
      text.pop_back();
      if (text.empty()) continue;
    }
    pending_ = narrow(text);
    if (pending_.front() == '\x1a') return 0;  // Ctrl+Z: end of input
  }
}

bool consoleReader::discard() {
  std::lock_guard lock(mutex_);
  const bool any = !pending_.empty() || !heldUnit_.empty();
  pending_.clear();
  heldUnit_.clear();
  return any;
}

}  // namespace tolvo::platform
