#include "entry/unattended_answers.h"

#include "approval/command_rules.h"

namespace tolvo {

approvalAnswer unattendedAsker::ask(const approvalQuestion& question) {
  // A write, an edit, or what a command changed in its view of the project.
  const bool edit = question.kind == approvalKind::fileChange && question.scope == approvalScope::action;
  if (edit && policy_.allowEdits) {
    last_.by = "allow-edits";
    return {approvalAnswer::choice::yes};
  }
  return {approvalAnswer::choice::no, std::string(nobodyToAsk)};
}

void unattendedAsker::tell(const approvalQuestion& question, std::string_view) {
  // Nobody answers "always", so only a rule or the sandbox lets an action
  // go ahead unasked; a rule comes first.
  if (question.kind != approvalKind::command) return;
  const std::string rule = gate_ ? judgeCommand(question.subject, gate_->rules(), gate_->grammar()).rules : "";
  if (rule.empty() && question.sandboxed) {
    last_.by = "sandbox";
    return;
  }
  last_.by = "rule";
  last_.rule = rule;
}

approvalVerdict unattendedAsker::decide(approvalGate& gate, const approvalQuestion& question) {
  last_ = {};
  gate_ = &gate;
  const approvalVerdict verdict = gate.decide(question, *this);
  gate_ = nullptr;
  last_.allowed = verdict.granted;
  if (!verdict.granted) {
    last_.by.clear();
    last_.rule = verdict.refusingRule;
    last_.reason = verdict.refusingRule.empty() ? verdict.reason : "refused by the settings' \"deny\" rule";
  }
  return verdict;
}

toolResult unattendedRefusal(const approvalQuestion& question) {
  return toolFailure("This " + question.declines + " was declined: " + std::string(nobodyToAsk) + ".");
}

}  // namespace tolvo
