#pragma once
// The program's entry: command line, settings, and the hand-over to a
// subcommand, the one-shot run or the interactive session.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/config.h"
#include "entry/options.h"

namespace tolvo {

// The settings of this run: the configuration file, then the options, then
// TOLVO_API_KEY, TOLVO_BASE_URL and TOLVO_MODEL; only non-empty values count.
Config mergeSettings(const commandOptions& options);

// Blanks the arguments' text from a byte on where others can read it.
using argumentHider = std::function<void(std::size_t index, std::size_t from)>;

// Runs the program for the arguments after its name; returns the exit
// status. A -key value is handed to `hide` as soon as it is read.
int runMain(const std::vector<std::string>& args, const argumentHider& hide = {});

}  // namespace tolvo
