#include "core/turn_state.h"

namespace tolvo {

TurnState& turnState() {
  static TurnState state;
  return state;
}

void TurnState::clearStopFlags() noexcept {
  clearInterrupted();
  clearHudStopped();
}

stopCause TurnState::pendingStop() const noexcept {
  if (hudStopped_.load() != 0) return stopCause::hud;
  if (interrupted_.load() != 0) return stopCause::interrupt;
  return stopCause::none;
}

void TurnState::beginTurn() {
  clearStopFlags();
  approvalAsked_ = false;
  approvalGranted_ = false;
  lastScreenshot_.reset();
}

std::optional<imageAttachment> TurnState::takeScreenshot() {
  std::optional<imageAttachment> taken = std::move(lastScreenshot_);
  lastScreenshot_.reset();
  return taken;
}

std::vector<std::string> TurnState::takePendingImages() {
  std::vector<std::string> taken;
  taken.swap(pendingImages_);
  return taken;
}

}  // namespace tolvo
