#pragma once
// What the computer tools tell the on-screen overlay, behind one small
// interface so that tests can watch the reports and play an overlay that
// does not hide or that asks for a stop.
#include <string>

namespace tolvo {

class desktopOverlay {
 public:
  virtual ~desktopOverlay() = default;
  // Names the action about to run, its details and the screen point it concerns.
  virtual void begin(const std::string& action, const std::string& detail, int x, int y) = 0;
  // True once the overlay is out of the way of a capture (or when none runs).
  virtual bool hideForCapture() = 0;
  virtual void showAfterCapture() = 0;
  // Whether the overlay asked for a stop; may be called from a watcher task.
  virtual bool stopRequested() = 0;
};

// The overlay the computer tools report to: the real one unless replaced.
desktopOverlay& computerOverlay();

// Puts `replacement` in place of the real overlay (nullptr restores it). Only
// while no computer tool runs.
void setComputerOverlay(desktopOverlay* replacement);

// The stop check of the computer tools: the overlay stop flag, the interrupt
// flag, then the overlay's own stop request, stopping at the first that holds.
bool desktopStopRequested();

}  // namespace tolvo
