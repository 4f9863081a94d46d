#include <cstdlib>

#include "platform/env.h"

namespace tolvo::platform {

std::string getEnv(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void setEnv(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

void unsetEnv(const char* name) { ::unsetenv(name); }

std::string homeDir() { return getEnv("HOME"); }

}  // namespace tolvo::platform
