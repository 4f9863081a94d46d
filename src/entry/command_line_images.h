#pragma once
// The -image files of the command line, attached before the hand-over.
#include <string>
#include <vector>

#include "core/turn_state.h"
#include "util/result.h"

namespace tolvo {

// Loads the images into the pending images of `turn` and reports each on
// standard error; the error is the loader's message.
Status attachCommandLineImages(const std::vector<std::string>& paths, turnState& turn);

}  // namespace tolvo
