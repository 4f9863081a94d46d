/*
 * Probes for a desktop in a fixed order and returns at the first that works; each dead end goes
 * through none() with its reason.
 */
#include "desktop/desktop_choice.h"

#include "desktop/missing_desktop.h"
#include "desktop/powershell_desktop.h"
#include "desktop/x11_desktop.h"
#include "platform/child.h"
#include "platform/env.h"

namespace tolvo {
namespace {

desktopChoice none(std::string reason) {
  // Copied here and moved only on the next line, since both the desktop's message and `missing`
  // need the text.
  auto desktop = std::make_unique<missingDesktop>(reason);
  return {std::move(desktop), std::move(reason)};
}

}  // namespace

desktopChoice chooseDesktop(const stopCheck& stop) {
  if (platform::findOnSearchPath("powershell")) return {std::make_unique<powershellDesktop>(stop), ""};
  const std::string display = platform::getEnv("DISPLAY");
  if (display.empty()) return none("no X display (DISPLAY is not set) and no powershell on the search path");
  Result<std::unique_ptr<x11Display>> opened = x11Display::open(display);
  if (!opened) return none(opened.error().message);
  return {std::make_unique<x11Desktop>(std::move(*opened), stop), ""};
}

}  // namespace tolvo
