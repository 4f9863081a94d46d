#include "entry/unattended_answers.h"

namespace tolvo {

unattendedAnswer answerUnattended(const approvalQuestion& question, const unattendedPolicy& policy) {
  const bool edit = question.declines == "write" || question.declines == "edit";
  if (edit && question.scope == approvalScope::action && policy.allowEdits) return {true, "allow-edits", ""};
  return {false, "", std::string(nobodyToAsk)};
}

toolResult unattendedRefusal(const approvalQuestion& question) {
  return toolFailure("This " + question.declines + " was declined: " + std::string(nobodyToAsk) + ".");
}

}  // namespace tolvo
