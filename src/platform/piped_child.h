#pragma once
// A child that talks with the program over its standard input and output
// for as long as both want (a protocol server), its standard error sent to
// a file. It runs in a process group (POSIX) or kill-on-close job object
// (Windows) of its own, so the console's Ctrl+C stays with the program and
// a kill takes the child's own children along. Windows runs a batch file
// (npx resolves to npx.cmd) through cmd.exe with every argument escaped for
// it, so no argument can act as a command.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/child.h"
#include "util/result.h"

namespace tolvo::platform {

struct pipedChildRequest {
  // A bare name is looked up on the search path (with PATHEXT on Windows).
  std::string program;
  std::vector<std::string> args;
  // Added to (or replacing in) this process's environment, less
  // withheldVariable (process.h).
  std::vector<std::pair<std::string, std::string>> extraEnv;
  std::filesystem::path workingDir;  // empty: the program's own
  // Receives standard error; null: the null device.
  const outputFile* errors = nullptr;
};

class pipedChild {
 public:
  static Result<std::unique_ptr<pipedChild>> start(const pipedChildRequest& request);

  // Kills the child and its group or job, and reaps it.
  ~pipedChild();
  pipedChild(const pipedChild&) = delete;
  pipedChild& operator=(const pipedChild&) = delete;

  // Writes all of `data` to the child's standard input; an error when the
  // child stopped reading (its end is closed, or nothing was taken within
  // `timeout`). Writes from several tasks must not overlap.
  Status write(std::string_view data, std::chrono::milliseconds timeout);
  // Blocks until the child writes to standard output and returns how many
  // bytes were put in `buffer`; 0 once the output has ended (the child and
  // everything holding its output are gone, or stopReading was called).
  // One task reads.
  Result<std::size_t> read(char* buffer, std::size_t size);
  // Ends a read that blocks now or later: it returns 0.
  void stopReading();

  // The child sees the end of its input.
  void closeInput();
  // Waits up to `timeout` for the child to exit; whether it has.
  bool waitForExit(std::chrono::milliseconds timeout);
  // Asks the child to end (POSIX: SIGTERM to its group; Windows, where a
  // windowless child has no gentler way: the child itself is terminated,
  // leaving the rest of its job to kill).
  void terminate();
  // Ends the child and whatever it started, at once.
  void kill();

  struct parts;

 private:
  explicit pipedChild(std::unique_ptr<parts> owned);
  std::unique_ptr<parts> parts_;
};

// The command line that runs a batch file with its arguments through
// `cmd.exe /d /s /c`: each piece quoted by the C run-time's rules, then
// every character cmd.exe treats specially escaped with a caret, twice for
// the arguments, since a batch file that hands %* on to a program (as npm's
// do) is read by cmd.exe a second time. Available everywhere so the rules
// can be tested on any platform.
std::string batchCommandLine(std::string_view script, const std::vector<std::string>& args);

}  // namespace tolvo::platform
