#pragma once
// The pause of computer_wait: a stop ends it at once. (Desktop control is
// approved through the tool context, toolContext::approved.)
#include "core/stop.h"
#include "util/result.h"

namespace tolvo {

// Waits the seconds (clamped into 0.1 … 10), or returns the stop error,
// worded by its cause, as soon as a stop comes.
Status waitSeconds(double seconds, const stopCheck& stop);

}  // namespace tolvo
