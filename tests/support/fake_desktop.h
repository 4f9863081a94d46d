#pragma once
// The fake PowerShell put first on PATH for one test, with a fresh directory
// where it records every script it ran and the input it was given. Settings
// of the fake (FAKE_PS_*) start cleared and are restored afterwards.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "test_programs.h"

namespace tolvo::test {

inline std::string pathWithFirst(const std::string& dir) {
#ifdef _WIN32
  constexpr char separator = ';';
#else
  constexpr char separator = ':';
#endif
  return dir + separator + platform::getEnv("PATH");
}

class FakeDesktop {
 public:
  FakeDesktop()
      : env_({{"PATH", pathWithFirst(FAKE_POWERSHELL_DIR)},
              {"FAKE_PS_LOG", log_.str()},
              {"FAKE_PS_MODE", std::nullopt},
              {"FAKE_PS_MODE_WHEN", std::nullopt},
              {"FAKE_PS_SCREEN", std::nullopt},
              {"FAKE_PS_CAPTURE", std::nullopt},
              {"FAKE_PS_CAPTURE_DAMAGED", std::nullopt},
              {"FAKE_PS_POINTER", std::nullopt},
              {"FAKE_PS_ACTIVE", std::nullopt},
              {"FAKE_PS_WINDOWS", std::nullopt},
              {"FAKE_PS_FOCUS_STUCK", std::nullopt}}) {}

  // Sets one FAKE_PS_* variable for the rest of the test.
  void set(const std::string& name, const std::string& value) { platform::setEnv(name.c_str(), value); }

  // The window list the fake answers with (see the fake for the line format).
  void windows(const std::string& lines) { set("FAKE_PS_WINDOWS", log_.write("windows.txt", lines).string()); }

  // The scripts run so far, in order, and the standard input each was given.
  std::vector<std::string> scripts() const { return recorded(".ps1"); }
  std::vector<std::string> inputs() const { return recorded(".in"); }

 private:
  std::vector<std::string> recorded(const std::string& extension) const {
    std::vector<std::string> files;
    for (int n = 1;; ++n) {
      char name[16];
      std::snprintf(name, sizeof name, "%03d", n);
      if (!std::filesystem::exists(log_.path() / (std::string(name) + ".ps1"))) return files;
      files.push_back(readFile(log_.path() / (std::string(name) + extension)));
    }
  }

  TempDir log_;
  ScopedEnv env_;
};

}  // namespace tolvo::test
