#pragma once
// One runner for every child process of the program (commands, PowerShell
// scripts, the overlay's helpers): standard output and error combined in
// write order through one pipe, optional standard input, a time limit and a
// stop signal that wakes the runner at once. A kill takes the child's own children with it (POSIX: its
// process group; Windows: a kill-on-close job object), and output pipes held
// open by stray grandchildren are drained only for a bounded time, so a call
// always returns promptly after a kill. When the call returns, nothing the
// child started is left running in its group or job.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/cancel.h"

namespace tolvo::platform {

// The one environment variable no child ever gets, whatever the parent's
// environment or the request says: the API key, which a command could
// otherwise print, log or send anywhere. The same holds for childProcess
// (child.h).
inline constexpr std::string_view withheldVariable = "TOLVO_API_KEY";

struct processRequest {
  // A bare name is looked up on the search path (with PATHEXT on Windows).
  std::string program;
  std::vector<std::string> args;
  // Fed to standard input, which is then closed; none: the null device.
  std::optional<std::string> input;
  std::string workingDir;  // empty: the program's own
  // Added to (or replacing in) this process's environment, less
  // withheldVariable.
  std::vector<std::pair<std::string, std::string>> extraEnv;
  // Zero: no limit.
  std::chrono::milliseconds timeout{0};
  // Cancelling it kills the child at once (it is in the runner's wait set,
  // not polled). The default is never cancelled.
  cancelContext stop;
  // Receives the combined output as it arrives. When set, `output` of the
  // result stays empty, so callers keep only what they need. Called one
  // piece at a time, possibly on a helper thread of the runner, and never
  // after runProcess has returned.
  std::function<void(std::string_view)> onOutput;
};

struct processResult {
  std::string output;           // combined output, unless onOutput took it
  std::optional<int> exitCode;  // none when killed or not started
  std::optional<int> signal;    // POSIX: the signal that ended the child, when not sent by the runner
  std::string startError;       // why the program could not be started; empty when it ran
  bool timedOut = false;        // killed at the time limit
  bool stopped = false;         // killed because `stop` was cancelled
  bool started() const { return startError.empty(); }
};

// Runs the program and blocks until it has ended and its output is read
// (or, after its exit or a kill, until a short grace period for output held
// open by its children has passed).
processResult runProcess(const processRequest& request);

// A request that runs one command line through the platform's command
// interpreter: `cmd /C <line>` on Windows (the line quoted like any other
// argument), `/bin/sh -c <line>` elsewhere. The caller adds the rest.
processRequest interpreterRequest(std::string_view commandLine);

// The interpreter interpreterRequest runs, as the model is told of it:
// "cmd" on Windows, "/bin/sh" elsewhere.
std::string_view interpreterName();

// Why a run did not succeed, in the platform's words: "exit status 3", the
// start error, or the signal that ended it. Empty for a run that exited with
// status 0.
std::string failureDescription(const processResult& result);

// Quotes one argument for a Windows command line by the C run-time's rules
// (used for every argument passed to CreateProcess); available everywhere
// so the rules can be tested on any platform. `alwaysQuote` puts quotes
// around an argument that would do without.
std::string quoteWindowsArgument(std::string_view arg, bool alwaysQuote = false);

}  // namespace tolvo::platform
