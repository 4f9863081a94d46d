#include "core/turn_state.h"

namespace tolvo {

void turnState::clearStopFlags() noexcept {
  clearInterrupted();
  clearHudStopped();
}

stopCause turnState::pendingStop() const noexcept {
  if (hudStopped_.load() != 0) return stopCause::hud;
  if (interrupted_.load() != 0) return stopCause::interrupt;
  return stopCause::none;
}

void turnState::beginTurn() {
  clearStopFlags();
  approvalAsked_ = false;
  approvalGranted_ = false;
}

std::vector<std::string> turnState::takePendingImages() {
  std::vector<std::string> taken;
  taken.swap(pendingImages_);
  return taken;
}

}  // namespace tolvo
