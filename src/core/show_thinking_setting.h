#pragma once
// The settings member that chooses how a thinking model's thoughts are
// shown in the session: "showThinking": true (the default) shows them as
// they stream and folds them to one line when the answer begins; false
// shows the one line only. /thinking changes and saves it.
#include <string_view>

#include "core/config.h"

namespace tolvo {

inline constexpr std::string_view showThinkingSetting = "showThinking";

// False only when the settings say "showThinking": false.
bool showThinking(const Config& config);

}  // namespace tolvo
