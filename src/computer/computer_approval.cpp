#include "computer/computer_approval.h"

#include <chrono>
#include <string>
#include <thread>

namespace tolvo {

bool computerApproval(std::string_view actionDescription, const toolContext& context) {
  turnState& turn = context.turn;
  if (context.stop.requested()) return false;
  if (turn.approvalGranted()) return true;
  if (turn.approvalAsked()) return false;
  turn.markApprovalAsked();
  const std::string description(actionDescription);
  context.hud.begin("Waiting for your approval", description, 0, 0);
  turn.setApprovalGranted(context.ask({.lead = "Allow Tolvo to control your mouse and keyboard for this turn? Next: ",
                                       .subject = description,
                                       .tail = ". The aurora banner stops it at any time.",
                                       .reference = "the action above",
                                       .preview = {}}));
  if (context.stop.requested()) turn.setApprovalGranted(false);
  return turn.approvalGranted();
}

Status waitSeconds(double seconds, const stopCheck& stop) {
  using namespace std::chrono;
  const double clamped = seconds > 10 ? 10 : seconds >= 0.1 ? seconds : 0.1;  // NaN waits the least
  const auto deadline = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(clamped));
  while (steady_clock::now() < deadline) {
    if (stop.requested()) return stopError();
    std::this_thread::sleep_for(milliseconds(50));
  }
  return {};
}

}  // namespace tolvo
