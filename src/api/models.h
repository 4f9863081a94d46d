#pragma once
// The model list of the service.
#include "session/config.h"
#include "util/result.h"

namespace tolvo {

// `tolvo models`: prints the ids of the models the key may use, one per line.
Status listModels(const Config& config);

}  // namespace tolvo
