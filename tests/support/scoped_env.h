#pragma once
// Sets environment variables of the test process for one scope and puts the
// previous values back afterwards.
#include <map>
#include <optional>
#include <string>

#include "platform/env.h"

namespace tolvo::test {

class ScopedEnv {
 public:
  explicit ScopedEnv(const std::map<std::string, std::optional<std::string>>& values) {
    for (const auto& [name, value] : values) {
      const std::string old = platform::getEnv(name.c_str());
      saved_[name] = old.empty() ? std::nullopt : std::optional<std::string>(old);
      if (value) platform::setEnv(name.c_str(), *value);
      else platform::unsetEnv(name.c_str());
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) platform::setEnv(name.c_str(), *value);
      else platform::unsetEnv(name.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// HOME (and USERPROFILE) pointing at `home` for one scope.
inline std::map<std::string, std::optional<std::string>> homeAt(const std::string& home) {
  return {{"HOME", home}, {"USERPROFILE", home}};
}

}  // namespace tolvo::test
