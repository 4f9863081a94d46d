#pragma once
// Desktop control needs the user's yes once per turn, and a stop ends any
// wait of the computer tools within one 50 ms tick.
#include <string_view>

#include "core/tool_context.h"
#include "util/result.h"

namespace tolvo {

// Whether the action described (for example "move the pointer to 10,20") may
// go ahead. The question is put at most once per turn: a yes covers the rest
// of the turn, a no refuses it without asking again, and a pending stop
// always refuses.
bool computerApproval(std::string_view actionDescription, const toolContext& context);

// Waits the seconds (clamped into 0.1 … 10), or returns the stop error as
// soon as the stop check says so.
Status waitSeconds(double seconds, const stopCheck& stop);

}  // namespace tolvo
