#include "core/stop.h"

namespace tolvo {

bool stopCheck::requested() const {
  if (state_.stopPending()) return true;
  if (!hud_.stopRequested()) return false;
  state_.setHudStopped();
  return true;
}

std::string stopWording(stopCause cause) { return cause == stopCause::hud ? "stopped from the Tolvo HUD" : "stopped"; }

const Error& stopError() {
  static const Error error{stopWording(stopCause::hud)};
  return error;
}

}  // namespace tolvo
