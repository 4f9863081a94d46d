#pragma once
// Environment variables as UTF-8 text.
#include <string>

namespace tolvo::platform {

// The variable's value; empty when it is unset.
std::string getEnv(const char* name);

// Changes this process's environment (inherited by child processes). On
// Windows an empty value removes the variable.
void setEnv(const char* name, const std::string& value);
void unsetEnv(const char* name);

// Removes the variable and overwrites its value where the process keeps it,
// so that a secret read once at start is found neither by child processes
// nor by a reader of this process's start-up environment (/proc/PID/environ
// on Linux, which shows the original block however the variables change).
void eraseEnv(const char* name);

// Keeps other processes of the same user out of this one's memory where the
// system allows it: on Linux the process is made non-dumpable, so its
// /proc files (environ, mem) belong to root and no debugger of the user
// attaches. Elsewhere nothing.
void keepMemoryPrivate();

// The user's home directory: HOME (USERPROFILE on Windows) when it is set and
// not empty, else the one the system keeps for the user (the user database on
// POSIX, the profile folder on Windows); empty when neither knows one. Never
// the working directory.
std::string homeDir();

// The home the system keeps for the user, whatever the environment says;
// empty when it knows none.
std::string systemHomeDir();

// A seam for tests: while one is alive, the system's answer is `home` (empty:
// the system knows no home), so that a test can run without a home of its
// own. One at a time.
class scopedSystemHome {
 public:
  explicit scopedSystemHome(std::string home);
  ~scopedSystemHome();
  scopedSystemHome(const scopedSystemHome&) = delete;
  scopedSystemHome& operator=(const scopedSystemHome&) = delete;
};

// The operating system as the model is told of it: "Linux 6.1.0 (x86_64)",
// "Windows 10.0 (build 19045)"; the bare name when nothing more is known.
std::string systemName();

}  // namespace tolvo::platform
