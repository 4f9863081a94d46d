#pragma once
// The one stop check of the program and the one wording of a stop. Ctrl+C
// sets the turn state's interrupt flag; a click on the overlay's banner is
// found by polling the overlay, which latches the overlay flag. Everything
// that waits or runs during a turn (the request in flight through the turn's
// watcher, commands, scripts, desktop waits, questions at the console) asks
// the same check, so a stop reaches all of them alike.
#include <string>

#include "core/hud_port.h"
#include "core/turn_state.h"
#include "util/result.h"

namespace tolvo {

class stopCheck {
 public:
  stopCheck(turnState& state, hudPort& hud) : state_(state), hud_(hud) {}

  // Whether a stop is pending: the flags first, then the overlay's banner.
  bool requested() const;
  // Which stop is pending, from the flags alone.
  stopCause cause() const noexcept { return state_.pendingStop(); }

 private:
  turnState& state_;
  hudPort& hud_;
};

// "stopped" or "stopped from the Tolvo HUD"; each place dresses it as its
// line needs ("  stopped.", "[stopped]", "Stopped.").
std::string stopWording(stopCause cause);

// The error that waiting reads and waits return when a stop cuts them short.
const Error& stopError();

}  // namespace tolvo
