/*
 * Settles whether a tool may act and words the refusal the model reads. approved() grants at once
 * with approvals off, puts a single-action question straight to the prompt, and sends a turn-wide
 * one through the flags in turnState. A refused verdict then goes to declinedResult(), whose text
 * depends on who or what refused.
 */
#include "core/tool_context.h"

namespace tolvo {
namespace {

// Desktop control: one question per turn, whose answer holds for the turn.
bool approvedForTurn(const approvalQuestion& question, const toolContext& context) {
  turnState& turn = context.turn;
  // Comes before the stored yes, so a grant given earlier in the turn does not outlive a stop.
  if (context.stop.requested()) return false;
  if (turn.approvalGranted()) return true;
  if (turn.approvalAsked()) return false;
  // Set before the prompt opens: however the question ends, a later call in this turn meets the
  // checks above instead of asking again.
  turn.markApprovalAsked();
  context.hud.begin("Waiting for your approval", question.subject, 0, 0);
  turn.setApprovalGranted(context.ask(question).granted);
  // A stop while the question was open refuses, even after a yes.
  if (context.stop.requested()) turn.setApprovalGranted(false);
  return turn.approvalGranted();
}

}  // namespace

approvalVerdict toolContext::approved(const approvalQuestion& question) const {
  if (!approve) return true;
  if (question.scope == approvalScope::turn) return approvedForTurn(question, *this);
  return ask(question);
}

toolResult declinedResult(const approvalQuestion& question, const approvalVerdict& verdict) {
  if (!verdict.refusingRule.empty())
    return toolFailure("This " + question.declines +
                       " was refused without asking the user: the settings' \"deny\" rule \"" + verdict.refusingRule +
                       "\" forbids it. Do not try to get the same effect another way; if the task needs it, tell the "
                       "user.");
  // Tested before the scope, because both texts below say that the user declined, and here nobody
  // answered.
  if (verdict.unanswered) return toolFailure(std::string(unansweredText));
  const std::string reason = verdict.reason.empty() ? "" : " The user's reason: " + verdict.reason;
  if (question.scope == approvalScope::turn)
    return toolFailure("The user declined " + question.declines +
                       " for this turn. Stop and ask them to allow it if they want you to continue." + reason);
  return toolFailure("The user declined this " + question.declines + ". Ask before trying again." + reason);
}

}  // namespace tolvo
