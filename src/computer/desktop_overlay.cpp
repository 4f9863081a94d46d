/*
 * Forwards the computer tools' reports to the HUD functions, or to a replacement held in one
 * atomic pointer. The stop check uses the same lookup, so a replacement can also ask for a stop.
 */
#include "computer/desktop_overlay.h"

#include <atomic>

#include "hud/hud.h"
#include "session/turn_state.h"

namespace tolvo {
namespace {

class hudOverlay final : public desktopOverlay {
 public:
  void begin(const std::string& action, const std::string& detail, int x, int y) override {
    hudBegin(action, detail, x, y);
  }
  bool hideForCapture() override { return hudHideForCapture(); }
  void showAfterCapture() override { hudShowAfterCapture(); }
  bool stopRequested() override { return hudStopRequested(); }
};

// Not owned: a replacement must stay alive until another pointer is stored.
std::atomic<desktopOverlay*> replaced{nullptr};

}  // namespace

desktopOverlay& computerOverlay() {
  static hudOverlay real;
  // Loaded once, so the null test and the dereference see the same pointer.
  desktopOverlay* current = replaced.load();
  return current ? *current : real;
}

void setComputerOverlay(desktopOverlay* replacement) { replaced.store(replacement); }

bool desktopStopRequested() {
  return hudWasInterrupted() || turnState().interrupted.load() != 0 || computerOverlay().stopRequested();
}

}  // namespace tolvo
