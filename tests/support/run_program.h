#pragma once
// Runs the real `tolvo` binary (or another program) as a user would from a
// shell, with its standard streams captured separately.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolvo::test {

struct ProgramRun {
  std::vector<std::string> args;                          // after the program name
  std::map<std::string, std::optional<std::string>> env;  // set (value) or removed (nullopt)
  std::string stdinText;                                  // fed through a pipe, then closed
  std::string workingDir;                                 // empty: the test's own
  std::optional<unsigned> user = std::nullopt;            // POSIX: run as this user id (tests run as root)
  std::chrono::milliseconds timeout{20000};
};

struct ProgramResult {
  int status = -1;  // exit status; -1 when killed or not started
  std::string out;
  std::string err;
  bool timedOut = false;
};

// Runs the built tolvo binary.
ProgramResult runTolvo(const ProgramRun& run);

// Runs any program found at `program`.
ProgramResult runProgram(const std::string& program, const ProgramRun& run);

// The environment every run of tolvo starts from in tests: no settings of
// the developer's own leak in (key, base URL, model, colour, width, home,
// the X display).
std::map<std::string, std::optional<std::string>> cleanEnv(const std::string& home);

// cleanEnv with a key and the base URL of a (mock) service: a session ready
// to talk to it.
std::map<std::string, std::optional<std::string>> serviceEnv(const std::string& home, const std::string& baseURL);

}  // namespace tolvo::test
