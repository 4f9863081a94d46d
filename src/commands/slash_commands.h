#pragma once
// The commands of the interactive session: lines that begin with "/".
#include <string>
#include <string_view>
#include <vector>

#include "session/agent_session.h"

namespace tolvo {

// A command line split into its lower-cased command word and its argument
// (the remaining fields joined by single blanks, in their own case).
struct commandLine {
  std::string word;
  std::string argument;
};
commandLine splitCommand(std::string_view line);

// Carries out one command on the session's live settings, conversation and
// pending images. Returns false when the session is to end.
bool handleCommand(agentSession& session, std::string_view line);

}  // namespace tolvo
