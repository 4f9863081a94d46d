#pragma once
// Putting the terminal back when a signal ends the program while its modes
// are changed (typing hidden, a line being edited).
#include <termios.h>

#include <string_view>

namespace tolvo::platform {

// While it lives, a signal that would end the program (Ctrl+C, a request to
// end, a hang-up, a quit, an abort, a crash) first gives standard input's
// terminal the modes `saved` and writes `farewell` (at most 31 bytes, for
// modes of the terminal's output) to standard output; the signal then does
// what it did before. A signal the program ignores stays ignored. One at a
// time.
class terminalRestore {
 public:
  terminalRestore(const struct termios& saved, std::string_view farewell);
  ~terminalRestore();
  terminalRestore(const terminalRestore&) = delete;
  terminalRestore& operator=(const terminalRestore&) = delete;
};

}  // namespace tolvo::platform
