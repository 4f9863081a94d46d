#include "core/show_thinking_setting.h"

namespace tolvo {

bool showThinking(const Config& config) { return !settingIsFalse(config, showThinkingSetting); }

}  // namespace tolvo
