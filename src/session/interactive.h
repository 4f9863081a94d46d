#pragma once
// The interactive session: header, prompt loop, a turn per line.
#include "session/agent_session.h"

namespace tolvo {

// Runs the prompt loop on the session's settings and conversation; returns
// when the session ends (end of input or /quit).
void interactive(agentSession& session);

}  // namespace tolvo
