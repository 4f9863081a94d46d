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

// The user's home directory (USERPROFILE on Windows, HOME elsewhere); empty
// when it is not known.
std::string homeDir();

// The operating system as the model is told of it: "Linux 6.1.0 (x86_64)",
// "Windows 10.0 (build 19045)"; the bare name when nothing more is known.
std::string systemName();

}  // namespace tolvo::platform
