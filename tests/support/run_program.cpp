/*
 * Ties test runs to the built tolvo binary and prepares their environment maps, in which a value
 * sets a variable and nullopt removes it.
 */
#include "support/run_program.h"

#include "test_programs.h"

namespace tolvo::test {

ProgramResult runTolvo(const ProgramRun& run) { return runProgram(TOLVO_BINARY, run); }

std::map<std::string, std::optional<std::string>> cleanEnv(const std::string& home) {
  return {
      {"HOME", home},
      {"USERPROFILE", home},
      {"TOLVO_API_KEY", std::nullopt},
      {"TOLVO_BASE_URL", std::nullopt},
      {"TOLVO_MODEL", std::nullopt},
      {"NO_COLOR", std::nullopt},
      {"COLUMNS", std::nullopt},
      {"TOLVO_NO_HUD", "1"},
      {"DISPLAY", std::nullopt},  // never the developer's own desktop
  };
}

std::map<std::string, std::optional<std::string>> serviceEnv(const std::string& home, const std::string& baseURL) {
  auto env = cleanEnv(home);
  // cleanEnv has entered this name and the next as removals; assigning replaces them.
  env["TOLVO_API_KEY"] = "tv_test_key";
  env["TOLVO_BASE_URL"] = baseURL;
  return env;
}

}  // namespace tolvo::test
