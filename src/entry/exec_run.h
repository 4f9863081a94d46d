#pragma once
// `tolvo exec`: the agent of the interactive session, run on one prompt
// without a terminal, for scripts and CI. Nobody is asked anything; what it
// did is told as progress lines or JSON events, and the exit status says how
// it ended.
#include <string>
#include <vector>

#include "entry/entry.h"
#include "entry/options.h"

namespace tolvo {

// The exit statuses of a run.
inline constexpr int execExitDone = 0;
inline constexpr int execExitFailed = 1;  // the service, the network, the settings
inline constexpr int execExitUsage = 2;   // the command line
inline constexpr int execExitTurnLimit = 3;
inline constexpr int execExitInterrupted = 130;  // Ctrl+C, as a shell reports SIGINT
inline constexpr int execExitTerminated = 143;   // SIGTERM, likewise

// The requests a run may make unless the settings' "turnRequests" says
// otherwise: many more than an interactive turn's 8, since nobody is there
// to say "go on".
inline constexpr int execTurnRequests = 50;

// Runs `tolvo exec` with the arguments after "exec"; `global` holds the
// options given before it (--model, --key, --base and --image count, the
// run's own override them). `hide` takes a --key value out of the visible
// command line, by its place among `args`. Returns the exit status.
int runExec(const std::vector<std::string>& args, const commandOptions& global, const argumentHider& hide);

}  // namespace tolvo
