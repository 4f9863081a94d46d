#pragma once
// Desktop control needs the user's yes once per turn, and a stop ends any
// wait of the computer tools within one 50 ms tick.
#include <functional>
#include <string_view>

#include "util/result.h"

namespace tolvo {

// Whether the action described (for example "move the pointer to 10,20") may
// go ahead. The question is put at most once per turn: a yes covers the rest
// of the turn, a no refuses it without asking again, and a pending stop
// always refuses.
bool computerApproval(std::string_view actionDescription);

// How the approval question is put and answered: `confirm` on the console
// unless replaced (tests put a scripted answer here; an empty function
// restores the console).
using approvalQuestion = std::function<bool(std::string_view question)>;
void setApprovalQuestion(approvalQuestion ask);

// Waits the seconds (clamped into 0.1 … 10), or returns the stop error as
// soon as a stop is seen.
Status waitSeconds(double seconds);

}  // namespace tolvo
