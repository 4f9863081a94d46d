#pragma once
// Desktop control needs the user's yes once per turn, and a stop ends any
// wait of the computer tools within one 50 ms tick.
#include <string_view>

#include "util/result.h"
#include "workspace/approval.h"

namespace tolvo {

// Whether the action described (for example "move the pointer to 10,20") may
// go ahead. The question is put at most once per turn: a yes covers the rest
// of the turn, a no refuses it without asking again, and a pending stop
// always refuses. `ask` puts the question to the user.
bool computerApproval(std::string_view actionDescription, const approvalPrompt& ask = askAtConsole);

// Waits the seconds (clamped into 0.1 … 10), or returns the stop error as
// soon as a stop is seen.
Status waitSeconds(double seconds);

}  // namespace tolvo
