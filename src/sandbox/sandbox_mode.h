#pragma once
// The names of the sandbox modes, as the settings, the command line and
// /sandbox spell them: off, ask, auto, preview.
#include <string_view>

#include "core/command_sandbox.h"
#include "util/result.h"

namespace tolvo {

std::string_view sandboxModeName(sandboxMode mode);

// The mode a name spells, in any letter case; anything else is an error
// that names the four modes, never a quiet fallback.
Result<sandboxMode> parseSandboxMode(std::string_view name);

}  // namespace tolvo
