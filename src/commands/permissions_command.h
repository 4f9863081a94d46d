#pragma once
// /permissions: what the session lets run without a question. The rules of
// the settings ("allow", "deny", and what of them could not be read), and
// the answers "always" given in this session. Turning such an answer into a
// rule is the user's own edit of the settings file, never done for them.
#include <string>

#include "approval/approval_gate.h"
#include "terminal/output_sink.h"

namespace tolvo {

// `settingsFile` names where the rules are written.
void permissionsCommand(const approvalGate& gate, const std::string& settingsFile, outputSink& out);

}  // namespace tolvo
