#pragma once
// The program's side of the on-screen overlay: it is launched on the first
// computer action of a turn, told every action through its state file,
// hidden around screen captures, asked for the user's stop, and closed at
// the end of the turn. When it cannot be shown, a banner in the terminal
// takes its place, once per turn.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/hud_port.h"
#include "hud/hud_state.h"
#include "util/result.h"

namespace tolvo {

// <home>/.tolvo/hud; an error when the home directory is not known.
Result<std::filesystem::path> hudDir();

// The overlay rule on literal inputs: off when TOLVO_NO_HUD is set to
// anything but "0", when standard output is not a terminal, or when TERM is
// "dumb" (any letter case).
bool decideHudEnabled(std::string_view noHudValue, std::string_view termValue, bool stdoutIsTTY);

// decideHudEnabled on this process's environment and standard output.
bool hudEnabled();

// The overlay of a session. Each turn's first computer action launches it
// (when it is enabled); hudClose ends it with the turn. Destroying it closes
// a running overlay and waits for its tasks.
class hudOverlay final : public hudPort {
 public:
  hudOverlay();
  ~hudOverlay() override;
  hudOverlay(const hudOverlay&) = delete;
  hudOverlay& operator=(const hudOverlay&) = delete;

  // Reports one computer action (its seq is the next number of the turn,
  // also counted while no overlay exists). Launches the overlay on first use
  // when it is enabled; a launch that fails prints the terminal banner once
  // and is not retried before hudClose. Empty texts and the point 0,0 keep
  // the previous.
  void hudBegin(const std::string& action, const std::string& detail, int x, int y);

  // Asks the current overlay to hide or show; false when there is none.
  bool hudSetHidden(bool hidden);

  // Deletes the current overlay's acknowledgement file.
  void hudClearAck();

  // Whether the overlay acknowledged `hidden` within `timeout`; false at once
  // when there is no overlay.
  bool hudWaitAck(bool hidden, std::chrono::milliseconds timeout);

  // Hides the overlay before a screen capture: true once it confirmed
  // (within 900 ms) or when no overlay runs; false means do not capture.
  bool hudHideForCapture();

  // Shows the overlay again after a capture (waits up to 350 ms for it).
  void hudShowAfterCapture();

  // Whether the user asked for a stop from the overlay since the last check.
  // Each request is reported once (the stop check latches it in the turn
  // state).
  bool hudStopRequested();

  // Ends the overlay of the turn: the state turns inactive, the process is
  // killed and the protocol files are deleted (the script and log stay); the
  // action counter and the banner flags start afresh.
  void hudClose();

  // The port: the calls above.
  void begin(const std::string& action, const std::string& detail, int x, int y) override {
    hudBegin(action, detail, x, y);
  }
  bool hideForCapture() override { return hudHideForCapture(); }
  void showAfterCapture() override { hudShowAfterCapture(); }
  bool stopRequested() override { return hudStopRequested(); }
  void close() override { hudClose(); }

 private:
  std::shared_ptr<hudSession> currentOverlay();

  hudState state_;
};

}  // namespace tolvo
