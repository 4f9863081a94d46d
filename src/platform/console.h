#pragma once
// The console as the program sees it: which standard streams are consoles,
// escape-sequence processing, the console's width and raw output.
#include <cstddef>
#include <string>
#include <string_view>

namespace tolvo::platform {

enum class stdStream { In, Out, Err };

// Whether the stream is a character device (a console, a terminal, or the
// null device); false when its status cannot be read.
bool isCharDevice(stdStream stream);

// Windows: turns on virtual-terminal processing for standard output when it
// is a console. POSIX terminals interpret escape sequences already: no-op.
void enableVirtualTerminal();

// The console's column count, or 0 when it cannot be learned. Windows asks
// the console of standard output for its window, and `cmd /c mode con` when
// that fails; POSIX reads the terminal size of standard output.
int detectConsoleColumns();

// The rows of the console's window as they are now, or 0 when they cannot be
// learned (standard output is not a console).
int detectConsoleRows();

// Writes all of `text` to the stream, bypassing C stdio buffering. On a
// Windows console the text goes through WriteConsoleW so that UTF-8 and
// escape sequences arrive intact whatever the code page.
void writeStream(stdStream stream, std::string_view text);

// Reads up to `size` bytes of standard input as UTF-8, blocking until some
// arrive. Returns the count, 0 at the end of input, -1 on an error. A Windows
// console is read as UTF-16 and converted, whatever its code page.
long readStandardInput(char* buffer, std::size_t size);

// Throws away what was typed on the standard input console and not yet read
// (a terminal's input queue, the Windows console's input buffer). Says
// whether a typed line or key was among it; false, doing nothing, when
// standard input is not a console.
bool discardConsoleInput();

// While it lives, what is typed on the standard input console is not shown
// (for an answer such as a key); the line end that finishes the answer still
// is. Showing comes back when it ends, and also when Ctrl+C or a signal to
// end ends the program meanwhile. Does nothing when standard input is not a
// console. One at a time.
class hiddenTyping {
 public:
  hiddenTyping();
  ~hiddenTyping();
  hiddenTyping(const hiddenTyping&) = delete;
  hiddenTyping& operator=(const hiddenTyping&) = delete;

  // Whether typing is hidden (standard input is a console that allowed it).
  bool active() const { return active_; }

 private:
  bool active_ = false;
};

// The column count in a `mode con` report: the number after the first
// "Columns:" label that parses, or 0.
int columnsFromModeReport(std::string_view report);

}  // namespace tolvo::platform
