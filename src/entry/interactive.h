#pragma once
// The interactive session: header, prompt loop, a turn per line.
#include "session/agent_session.h"
#include "session/session_start.h"

namespace tolvo {

// Runs the prompt loop on the session's settings and conversation; returns
// when the session ends (end of input or /quit). The session is a new one
// or takes up a kept one, as `start` says, once the header is shown.
void interactive(agentSession& session, const sessionStart& start = {});

}  // namespace tolvo
