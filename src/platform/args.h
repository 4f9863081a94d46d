#pragma once
// The program's command-line arguments as UTF-8 text.
#include <cstddef>
#include <string>
#include <vector>

namespace tolvo::platform {

// The arguments after the program name. Windows reads the UTF-16 command
// line, since argv there is in the ANSI code page.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Blanks argument `index` (after the program name) from byte `from` on where
// other users of the machine read a process's command line (POSIX: the
// argument's own memory, which ps and /proc/PID/cmdline show), so that a
// secret given there is seen only for the moment before it is read. Windows
// shows a process's command line to its own user and administrators only:
// nothing is changed there.
void hideArgumentTail(int argc, char** argv, std::size_t index, std::size_t from);

}  // namespace tolvo::platform
