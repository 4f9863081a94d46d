#pragma once
// The console as the program sees it: which standard streams are consoles,
// escape-sequence processing, the console's width and raw output.
#include <string>
#include <string_view>

namespace tolvo::platform {

enum class StdStream { In, Out, Err };

// Whether the stream is a character device (a console, a terminal, or the
// null device); false when its status cannot be read.
bool isCharDevice(StdStream stream);

// Windows: turns on virtual-terminal processing for standard output when it
// is a console. POSIX terminals interpret escape sequences already: no-op.
void enableVirtualTerminal();

// The console's column count, or 0 when it cannot be learned. Windows asks
// `cmd /c mode con`; POSIX reads the terminal size of standard output.
int detectConsoleColumns();

// Writes all of `text` to the stream, bypassing C stdio buffering. On a
// Windows console the text goes through WriteConsoleW so that UTF-8 and
// escape sequences arrive intact whatever the code page.
void writeStream(StdStream stream, std::string_view text);

// The column count in a `mode con` report: the number after the first
// "Columns:" label that parses, or 0.
int columnsFromModeReport(std::string_view report);

}  // namespace tolvo::platform
