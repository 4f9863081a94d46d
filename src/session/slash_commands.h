#pragma once
// The commands of the interactive session: lines that begin with "/".
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "core/message.h"

namespace tolvo {

// A command line split into its lower-cased command word and its argument
// (the remaining fields joined by single blanks, in their own case).
struct commandLine {
  std::string word;
  std::string argument;
};
commandLine splitCommand(std::string_view line);

// Carries out one command on the live settings and conversation. Returns
// false when the session is to end.
bool handleCommand(Config& config, std::vector<Message>& conversation, std::string_view line);

}  // namespace tolvo
