/*
 * Checks the scanned kind before the text, so the string "false" leaves the tools on.
 */
#include "core/extra_tools_setting.h"

#include "util/json_scan.h"

namespace tolvo {

bool extraToolsOn(const Config& config) {
  const auto value = extraSetting(config, "extraTools");
  return !value || value->kind != json::scannedKind::boolean || value->text != "false";
}

}  // namespace tolvo
