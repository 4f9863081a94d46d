#pragma once
// The interactive session: header, prompt loop, a turn per line.
#include "core/config.h"

namespace tolvo {

// Returns when the session ends (end of input or /quit).
void interactive(Config& config);

}  // namespace tolvo
