#pragma once
// The one-shot run: one prompt, the streamed reply, the usage line.
#include <string>

#include "core/config.h"

namespace tolvo {

// Returns the exit status: 0 after the reply, 1 when the request failed or
// memory ran out (with a line on standard error either way).
int oneShot(const std::string& prompt, bool quiet, const Config& config);

}  // namespace tolvo
