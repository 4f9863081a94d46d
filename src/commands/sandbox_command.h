#pragma once
// /sandbox [mode]: how the session's commands are confined, and what this
// machine can enforce; with a mode, switches to it and saves it.
#include <string>

#include "session/agent_session.h"

namespace tolvo {

void sandboxCommand(agentSession& live, const std::string& argument);

}  // namespace tolvo
