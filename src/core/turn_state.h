#pragma once
// What a turn shares between parts of the program that otherwise never meet:
// the turn's stop signal, the per-turn approval of desktop control, and the
// images waiting for the next user message. Only the stop signal is touched
// by other tasks (Ctrl+C, the overlay's banner), and only through the
// cancellation context it is; everything else belongs to the session's task.
#include <string>
#include <vector>

#include "util/cancel.h"

namespace tolvo {

class turnState {
 public:
  // The one stop signal of the turn: Ctrl+C and the overlay's banner cancel
  // it with their cause, and everything that waits during the turn (the
  // request, commands, scripts, questions, desktop waits) is woken by it.
  // Once cancelled it stays so until it is replaced.
  const cancelContext& stopSignal() const noexcept { return stopSignal_; }
  void stop(stopCause cause) const { stopSignal_.cancel(cause); }
  // A fresh signal, at the end of a turn and before every prompt. Only the
  // session's task replaces it, while no other task uses this one (the
  // turn's own tasks hold copies of theirs).
  void clearStop() { stopSignal_ = whole_.child(); }
  // Every signal from now on is a child of `whole`: cancelling it stops the
  // turn under way and every later one, so a stop that comes between turns
  // (a run ended from outside) is not lost to the next fresh signal.
  void stopWithin(const cancelContext& whole) {
    whole_ = whole;
    clearStop();
  }

  // The pending stop's cause; none while no stop is pending.
  stopCause pendingStop() const { return stopSignal_.cause(); }
  bool stopPending() const { return stopSignal_.cancelled(); }

  // The start of a turn: the stop signal and the approval switches start
  // afresh; the pending images stay.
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
  cancelContext whole_;
  cancelContext stopSignal_ = whole_.child();
  bool approvalAsked_ = false;
  bool approvalGranted_ = false;
  std::vector<std::string> pendingImages_;
};

}  // namespace tolvo
