#pragma once
// What the approval gate's tests share: an asker that answers from a list,
// a question of one kind, and a gate built from settings text.
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "approval/approval_gate.h"

namespace tolvo::test {

// Answers from a list, then `whenOut`, and keeps the subjects and notes it
// was asked about and what it was told.
class listAsker : public approvalAsker {
 public:
  explicit listAsker(approvalAnswer whenOut = {}) : whenOut_(std::move(whenOut)) {}
  approvalAnswer ask(const approvalQuestion& question) override {
    asked.push_back(question.subject);
    notes.push_back(question.note);
    if (answers.empty()) return whenOut_;
    approvalAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void tell(const approvalQuestion& question, std::string_view why) override {
    told.push_back(question.subject + ": " + std::string(why));
  }

  std::deque<approvalAnswer> answers;
  std::vector<std::string> asked, notes, told;

 private:
  approvalAnswer whenOut_;
};

// A question of `kind` about `subject`, declined as a command.
inline approvalQuestion commandQuestion(approvalKind kind, std::string subject, bool sandboxed = false) {
  approvalQuestion q;
  q.subject = std::move(subject);
  q.kind = kind;
  q.declines = "command";
  q.sandboxed = sandboxed;
  return q;
}

// A gate with the rules of `settings`, read as /bin/sh reads command lines.
inline approvalGate gateFromSettings(std::string_view settings) {
  return approvalGate(readCommandRules(parseConfig(settings), commandGrammar::posixShell), commandGrammar::posixShell);
}

}  // namespace tolvo::test
