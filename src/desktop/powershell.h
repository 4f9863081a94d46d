#pragma once
// The one place that starts PowerShell for the computer tools. Every run is a
// fresh child process, bounded to 10 seconds, killed within about 100 ms of a
// stop (Ctrl+C or the overlay), and every failure comes back as one of three
// messages that the tools hand to the model unchanged.
#include <string>
#include <string_view>
#include <vector>

#include "core/stop.h"
#include "util/result.h"

namespace tolvo {

// Runs `program` (looked up on the search path) with `args`; `input`, when
// not empty, is fed to its standard input. Returns the combined output,
// untrimmed, or "<program> timed out after 10s …", "<program> was stopped"
// or "<program> failed: <detail>".
Result<std::string> runCmd(std::string_view program, std::string_view input, const std::vector<std::string>& args,
                           const stopCheck& stop);

// Runs a script with no standard input; the output is untrimmed.
Result<std::string> powershell(std::string_view script, const stopCheck& stop);

// Runs a script that reads `input` from its standard input; the output is dropped.
Status powershellInput(std::string_view script, std::string_view input, const stopCheck& stop);

// The script as -EncodedCommand wants it: UTF-16LE (invalid UTF-8 as
// U+FFFD), then Base64.
std::string utf16Base64(std::string_view text);

}  // namespace tolvo
