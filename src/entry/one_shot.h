#pragma once
// The one-shot run: one prompt, the streamed reply, the usage line.
#include <string>

#include "session/agent_session.h"

namespace tolvo {

// The prompt takes the session's pending images; the session's settings are
// left as they are. Returns the exit status: 0 after the reply, 1 when the
// request failed or memory ran out (with a line on standard error either way).
int oneShot(const std::string& prompt, bool quiet, agentSession& session);

}  // namespace tolvo
