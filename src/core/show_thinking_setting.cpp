#include "core/show_thinking_setting.h"

namespace tolvo {

bool showThinking(const Config& config) { return !settingIsFalse(config, showThinkingSetting); }

Status saveShowThinking(Config& config, bool show) {
  return saveSetting(config, showThinkingSetting, show ? "true" : "false");
}

}  // namespace tolvo
