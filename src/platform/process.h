#pragma once
// One runner for every child process of the program (commands, PowerShell
// scripts, the overlay's helpers): standard output and error combined in
// write order through one pipe, optional standard input, a time limit and a
// stop check. A kill takes the child's own children with it (POSIX: its
// process group; Windows: a kill-on-close job object), and output pipes held
// open by stray grandchildren are drained only for a bounded time, so a call
// always returns promptly after a kill.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvo::platform {

struct ProcessRequest {
  // A bare name is looked up on the search path (with PATHEXT on Windows).
  std::string program;
  std::vector<std::string> args;
  // Fed to standard input, which is then closed; none: the null device.
  std::optional<std::string> input;
  std::string workingDir;  // empty: the program's own
  std::vector<std::pair<std::string, std::string>> extraEnv;
  // Zero: no limit.
  std::chrono::milliseconds timeout{0};
  // Polled about every 100 ms while the child runs; true kills it.
  std::function<bool()> stopRequested;
  // Receives the combined output as it arrives. When set, `output` of the
  // result stays empty, so callers keep only what they need.
  std::function<void(std::string_view)> onOutput;
};

struct ProcessResult {
  std::string output;            // combined output, unless onOutput took it
  std::optional<int> exitCode;   // none when killed or not started
  std::string startError;        // why the program could not be started; empty when it ran
  bool timedOut = false;         // killed at the time limit
  bool stopped = false;          // killed because stopRequested said so
  bool started() const { return startError.empty(); }
};

ProcessResult runProcess(const ProcessRequest& request);

// Quotes one argument for a Windows command line by the C run-time's rules
// (used for every argument passed to CreateProcess); available everywhere
// so the rules can be tested on any platform.
std::string quoteWindowsArgument(std::string_view arg);

}  // namespace tolvo::platform
