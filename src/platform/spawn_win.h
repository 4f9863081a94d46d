#pragma once
// What every child process start on Windows shares: finding the program,
// the environment block it gets, and error texts.
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace tolvo::platform {

// The system's message for an error code, without the trailing period.
std::string systemErrorText(DWORD code);

// The program's path. A bare name is searched on PATH only (never in the
// current directory, where a project could plant a program of that name),
// trying the name as given when it has an extension, then each PATHEXT.
// Empty when there is none.
std::wstring findProgram(const std::string& program);

// The parent's environment with the extra variables put over it, less
// withheldVariable (process.h), as the sorted, double-NUL-terminated block
// CreateProcessW takes.
std::wstring environmentBlock(const std::vector<std::pair<std::string, std::string>>& extra);

}  // namespace tolvo::platform
