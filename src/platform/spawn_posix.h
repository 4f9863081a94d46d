#pragma once
// What every child process start on POSIX shares: finding the program, the
// environment it gets and the spawn attribute objects.
#include <spawn.h>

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

// Owns the spawn attribute objects for the length of one start.
struct spawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  spawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~spawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  spawnSetup(const spawnSetup&) = delete;
  spawnSetup& operator=(const spawnSetup&) = delete;
};

// The texts as the null-terminated pointer array exec takes; valid while
// `texts` is unchanged.
std::vector<char*> pointersTo(std::vector<std::string>& texts);

}  // namespace tolvo::platform
