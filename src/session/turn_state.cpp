/*
 * Keeps the process's turn state in a function-local static, built on first use, and counts a stop
 * as pending while either of its two flags is nonzero, so setting a flag twice is the same as
 * once.
 */
#include "session/turn_state.h"

namespace tolvo {

TurnState& turnState() {
  static TurnState state;
  return state;
}

const Error& stopError() {
  static const Error error{"stopped from the Tolvo HUD"};
  return error;
}

bool stopPending() {
  const TurnState& state = turnState();
  return state.interrupted.load() != 0 || state.hudStopped.load() != 0;
}

bool hudWasInterrupted() { return turnState().hudStopped.load() != 0; }

void setInterruptFlag() { turnState().interrupted.exchange(1); }

void setHudStopFlag() { turnState().hudStopped.exchange(1); }

void clearStopFlags() {
  clearInterruptFlag();
  clearHudStopFlag();
}

void clearInterruptFlag() { turnState().interrupted.exchange(0); }

void clearHudStopFlag() { turnState().hudStopped.exchange(0); }

// pendingImages is left alone, so images queued for the next user message survive the reset.
void resetTurnState() {
  clearStopFlags();
  TurnState& state = turnState();
  state.approvalAsked = false;
  state.approvalGranted = false;
  state.lastScreenshot.reset();
}

std::vector<std::string> takePendingImages() {
  std::vector<std::string> taken;
  // The swap empties the shared list as it hands it over, so no image is taken twice.
  taken.swap(turnState().pendingImages);
  return taken;
}

}  // namespace tolvo
