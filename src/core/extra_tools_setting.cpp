#include "core/extra_tools_setting.h"

namespace tolvo {

bool extraToolsOn(const Config& config) { return !settingIsFalse(config, "extraTools"); }

}  // namespace tolvo
