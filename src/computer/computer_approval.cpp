#include "computer/computer_approval.h"

#include <chrono>
#include <string>
#include <thread>

#include "computer/desktop_overlay.h"
#include "session/turn_state.h"

namespace tolvo {
bool computerApproval(std::string_view actionDescription, const approvalPrompt& ask) {
  TurnState& state = turnState();
  if (desktopStopRequested()) return false;
  if (state.approvalGranted) return true;
  if (state.approvalAsked) return false;
  state.approvalAsked = true;
  const std::string description(actionDescription);
  computerOverlay().begin("Waiting for your approval", description, 0, 0);
  state.approvalGranted = ask("Allow Tolvo to control your mouse and keyboard for this turn? Next: " + description +
                              ". The aurora banner stops it at any time.");
  if (desktopStopRequested()) state.approvalGranted = false;
  return state.approvalGranted;
}

Status waitSeconds(double seconds) {
  using namespace std::chrono;
  const double clamped = seconds > 10 ? 10 : seconds >= 0.1 ? seconds : 0.1;  // NaN waits the least
  const auto deadline = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(clamped));
  while (steady_clock::now() < deadline) {
    if (desktopStopRequested()) return stopError();
    std::this_thread::sleep_for(milliseconds(50));
  }
  return {};
}

}  // namespace tolvo
