#pragma once
// The program's entry: command line, settings, and the hand-over to a
// subcommand, the one-shot run or the interactive session.
#include <string>
#include <vector>

#include "core/config.h"
#include "entry/options.h"

namespace tolvo {

// The settings of this run: the configuration file, then the options, then
// TOLVO_API_KEY, TOLVO_BASE_URL and TOLVO_MODEL; only non-empty values count.
Config mergeSettings(const commandOptions& options);

// Runs the program for the arguments after its name; returns the exit status.
int runMain(const std::vector<std::string>& args);

}  // namespace tolvo
