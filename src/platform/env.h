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

// The user's home directory (USERPROFILE on Windows, HOME elsewhere); empty
// when it is not known.
std::string homeDir();

}  // namespace tolvo::platform
