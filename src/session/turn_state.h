#pragma once
// State shared across one turn by parts of the program that otherwise never
// meet. The two stop flags are touched by several tasks and only through
// atomic exchange and load; everything else belongs to the session's task.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "images/attachment.h"
#include "util/result.h"

namespace tolvo {

struct TurnState {
  // Set on Ctrl+C during a turn; cleared at the start and end of every turn
  // and before every prompt.
  std::atomic<std::int32_t> interrupted{0};
  // Set when the overlay asks for a stop; cleared at the start of every turn,
  // before every prompt and when the overlay closes.
  std::atomic<std::int32_t> hudStopped{0};

  // Desktop control is approved at most once per turn.
  bool approvalAsked = false;
  bool approvalGranted = false;

  // The picture the screenshot tool took, for the turn loop to attach.
  std::optional<imageAttachment> lastScreenshot;

  // Image data URLs waiting for the next user message.
  std::vector<std::string> pendingImages;
};

// The one instance of the process.
TurnState& turnState();

// The error that waiting reads and waits return when a stop cuts them short.
const Error& stopError();

// Whether a stop is pending: Ctrl+C or the overlay (flags only; callers that
// also poll the overlay call hudStopRequested first).
bool stopPending();

// Whether the overlay stop flag is set.
bool hudWasInterrupted();

// Sets the interrupt flag (Ctrl+C during a turn); lock-free, so a signal
// handler may call it.
void setInterruptFlag();

// Sets the overlay stop flag (the overlay asked for a stop).
void setHudStopFlag();

// Clears both stop flags (start of a turn, before every prompt).
void clearStopFlags();

// Clears the interrupt flag alone (end of a turn; the overlay flag is
// cleared when the overlay closes).
void clearInterruptFlag();

// Clears the overlay stop flag alone (the overlay closes).
void clearHudStopFlag();

// Clears what must not carry from one turn into the next: the flags, the
// approval switches and the last-screenshot slot.
void resetTurnState();

// Takes the pending images, leaving the list empty.
std::vector<std::string> takePendingImages();

}  // namespace tolvo
