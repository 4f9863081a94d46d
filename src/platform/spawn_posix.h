#pragma once
// What every child process start on POSIX shares: finding the program and
// the environment it gets.
#include <string>
#include <utility>
#include <vector>

namespace tolvo::platform {

// The program's path: as given when it names a path, else the first match on
// PATH (looked up before the spawn, so the child only has to exec). Empty
// when there is none.
std::string findProgram(const std::string& program);

// The parent's environment with the extra variables put over it, less
// withheldVariable (process.h).
std::vector<std::string> childEnvironment(const std::vector<std::pair<std::string, std::string>>& extra);

// The texts as the null-terminated pointer array exec takes; valid while
// `texts` is unchanged.
std::vector<char*> pointersTo(std::vector<std::string>& texts);

}  // namespace tolvo::platform
