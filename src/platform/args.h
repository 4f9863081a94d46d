#pragma once
// The program's command-line arguments as UTF-8 text.
#include <string>
#include <vector>

namespace tolvo::platform {

// The arguments after the program name. Windows reads the UTF-16 command
// line, since argv there is in the ANSI code page.
std::vector<std::string> commandLineArguments(int argc, char** argv);

}  // namespace tolvo::platform
