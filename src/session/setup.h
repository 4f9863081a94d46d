#pragma once
// Account setup: asks for the base URL and the key, checks them against the
// service and saves the settings.
#include "session/config.h"

namespace tolvo {

// Changes the base URL, key and possibly the model of `config` in place and
// saves it; every outcome is reported on standard output.
void runSetup(Config& config);

}  // namespace tolvo
