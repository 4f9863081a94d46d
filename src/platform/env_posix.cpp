/*
 * Reads, changes and wipes environment variables, and asks the system for the user's home and its
 * own name. The variable functions work on the process-wide environment, so a change is seen by
 * later reads and by programs started afterwards. The two system queries do not consult it.
 */
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include "platform/env.h"

namespace tolvo::platform {

std::string getEnv(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void setEnv(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

void unsetEnv(const char* name) { ::unsetenv(name); }

// The value is overwritten while `environ` still points at it; after unsetenv the loop could no
// longer find it.
void eraseEnv(const char* name) {
  const std::string_view wanted(name);
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // The '=' must follow directly, so "KEY" does not match "KEYS=1". For "KEY=abc" the 7 - 3 - 1
    // = 3 bytes from offset 4 are zeroed.
    if (text.size() > wanted.size() && text.starts_with(wanted) && text[wanted.size()] == '=')
      std::memset(*entry + wanted.size() + 1, 0, text.size() - wanted.size() - 1);
  }
  ::unsetenv(name);
}

void keepMemoryPrivate() {
#if defined(__linux__)
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

std::string systemHomeDir() {
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no suggestion, hence 4096.
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
  passwd entry{};
  passwd* found = nullptr;
  // A long entry asks for a larger buffer; a few doublings are plenty.
  for (int tries = 0; tries < 6; ++tries) {
    const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (error != ERANGE) break;
    buffer.resize(buffer.size() * 2);
  }
  // A user without an entry leaves `found` null with no error. pw_dir points into `buffer`, so it
  // is returned as a string copy.
  if (found == nullptr || found->pw_dir == nullptr) return "";
  return found->pw_dir;
}

std::string systemName() {
  struct utsname names {};
  if (uname(&names) != 0) return "a POSIX system";
  return std::string(names.sysname) + " " + names.release + " (" + names.machine + ")";
}

}  // namespace tolvo::platform
