/*
 * Resets the per-turn switches and hands over the waiting images by a swap, which leaves the
 * member list empty.
 */
#include "core/turn_state.h"

namespace tolvo {

void turnState::beginTurn() {
  clearStop();
  approvalAsked_ = false;
  approvalGranted_ = false;
}

std::vector<std::string> turnState::takePendingImages() {
  std::vector<std::string> taken;
  taken.swap(pendingImages_);
  return taken;
}

}  // namespace tolvo
