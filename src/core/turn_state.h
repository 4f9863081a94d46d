#pragma once
// What a turn shares between parts of the program that otherwise never meet:
// the two stop flags (Ctrl+C and the overlay's stop banner), the per-turn
// approval of desktop control, and the images waiting for the next user
// message. The stop flags are touched by several tasks, only through
// atomic exchange and load; everything else belongs to the session's task.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvo {

// Why a turn is being stopped. The overlay wins over Ctrl+C when both are
// pending, since its banner is what the user last saw.
enum class stopCause { none, interrupt, hud };

class turnState {
 public:
  // Ctrl+C during a turn. Lock-free, so a signal handler may call it.
  void setInterrupted() noexcept { interrupted_.exchange(1); }
  // The overlay's stop banner was clicked.
  void setHudStopped() noexcept { hudStopped_.exchange(1); }
  // The end of a turn clears Ctrl+C; the overlay's flag stays until the
  // overlay has closed.
  void clearInterrupted() noexcept { interrupted_.exchange(0); }
  void clearHudStopped() noexcept { hudStopped_.exchange(0); }
  // Before every prompt.
  void clearStopFlags() noexcept;

  // The pending stop as the flags tell it (they stay set until cleared).
  stopCause pendingStop() const noexcept;
  bool stopPending() const noexcept { return pendingStop() != stopCause::none; }
  bool hudWasInterrupted() const noexcept { return hudStopped_.load() != 0; }

  // The start of a turn: both flags and the approval switches start afresh;
  // the pending images stay.
  void beginTurn();

  // Desktop control is asked for at most once per turn.
  bool approvalAsked() const { return approvalAsked_; }
  bool approvalGranted() const { return approvalGranted_; }
  void markApprovalAsked() { approvalAsked_ = true; }
  void setApprovalGranted(bool granted) { approvalGranted_ = granted; }

  // Image data URLs waiting for the next user message.
  const std::vector<std::string>& pendingImages() const { return pendingImages_; }
  void addPendingImage(std::string dataURL) { pendingImages_.push_back(std::move(dataURL)); }
  void replacePendingImages(std::vector<std::string> dataURLs) { pendingImages_ = std::move(dataURLs); }
  void clearPendingImages() { pendingImages_.clear(); }
  // Takes them all, leaving the list empty.
  std::vector<std::string> takePendingImages();

 private:
  std::atomic<std::int32_t> interrupted_{0};
  std::atomic<std::int32_t> hudStopped_{0};
  bool approvalAsked_ = false;
  bool approvalGranted_ = false;
  std::vector<std::string> pendingImages_;
};

}  // namespace tolvo
