#pragma once
// What the rest of the program tells the on-screen overlay (the HUD) and asks
// of it. The overlay session implements it; tests put in one that records
// the reports and plays an overlay that does not hide or asks for a stop.
#include <string>

namespace tolvo {

class hudPort {
 public:
  virtual ~hudPort() = default;
  // Names the action about to run, its details and the screen point it concerns.
  virtual void begin(const std::string& action, const std::string& detail, int x, int y) = 0;
  // True once the overlay is out of the way of a capture (or when none runs).
  virtual bool hideForCapture() = 0;
  virtual void showAfterCapture() = 0;
  // Whether the banner was clicked since the last call; each click is
  // reported once. May be called from a watcher task.
  virtual bool stopRequested() = 0;
  // Ends the overlay of the turn.
  virtual void close() = 0;
};

}  // namespace tolvo
