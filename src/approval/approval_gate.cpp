/*
 * Reads typed answers and settles whether an action may go ahead. decide first tries what can
 * settle it without a question, which differs by kind, and otherwise goes through askAndKeep,
 * which puts the question and remembers an "always" for later calls. That memory lives in the
 * gate: a set for lookups, a vector for the order of answers and one flag for file changes.
 */
#include "approval/approval_gate.h"

#include "util/strings.h"
#include "util/utf8.h"

namespace tolvo {
namespace {

constexpr std::size_t maxReasonBytes = 2000;

}  // namespace

approvalAnswer readAnswer(std::string_view typed) {
  const std::string_view trimmed = trimSpace(typed);
  const std::string word = toLower(trimmed);
  if (word == "y" || word == "yes") return {approvalAnswer::choice::yes};
  if (word == "a" || word == "always") return {approvalAnswer::choice::always};
  if (word.empty() || word == "n" || word == "no") return {approvalAnswer::choice::no};
  // Taken from the trimmed input, not from the lower-cased word, so the user's own spelling is
  // kept. The ellipsis comes after the cut and is not counted in maxReasonBytes.
  std::string reason(trimmed.substr(0, utf8::completePrefix(trimmed.substr(0, maxReasonBytes))));
  if (reason.size() < trimmed.size()) reason += "…";
  return {approvalAnswer::choice::no, std::move(reason)};
}

approvalVerdict approvalGate::decide(const approvalQuestion& question, approvalAsker& asker) {
  // The kind is part of the key, so an "always" given to a command does not cover the same text
  // asked as an unconfinedCommand.
  const std::pair<approvalKind, std::string> key{question.kind, question.subject};
  switch (question.kind) {
    case approvalKind::command: {
      // Judged before the sandbox and the standing answers, so a deny refuses even a command that
      // was answered "always" earlier.
      const ruleDecision rule = judgeCommand(question.subject, rules_, grammar_);
      if (rule.what == ruleDecision::verdict::deny) {
        approvalVerdict refused(false);
        refused.refusingRule = rule.rules;
        return refused;
      }
      if (rule.what == ruleDecision::verdict::allow) {
        asker.tell(question, "allowed by the rule " + rule.rules);
        return true;
      }
      if (question.sandboxed) {
        asker.tell(question, question.changesAsked ? "runs in a view of the project" : "runs in the sandbox");
        return true;
      }
      if (standingSet_.count(key) != 0) break;
      if (!rule.whyAsked.empty()) {
        // The rules would allow every command in it: say why it is asked.
        approvalQuestion explained = question;
        explained.note = "asked although the rules allow its commands: " + rule.whyAsked;
        return askAndKeep(explained, asker);
      }
      return askAndKeep(question, asker);
    }
    // Neither the rules nor an answer to the command itself let a command
    // out of the sandbox: only an answer to this question.
    case approvalKind::unconfinedCommand:
    case approvalKind::toolCall:
      if (standingSet_.count(key) != 0) break;
      return askAndKeep(question, asker);
    case approvalKind::fileChange:
      if (!changesAllowed_) return askAndKeep(question, asker);
      asker.tell(question, "writes and edits are allowed for this session");
      return true;
    case approvalKind::desktop: return askAndKeep(question, asker);
  }
  // Reached only by a break above, that is, when the key is in standingSet_; the other paths
  // return from their case.
  asker.tell(question, "you answered always to it in this session");
  return true;
}

approvalVerdict approvalGate::askAndKeep(const approvalQuestion& question, approvalAsker& asker) {
  approvalAnswer answer = asker.ask(question);
  if (answer.given == approvalAnswer::choice::no) {
    approvalVerdict declined(false);
    declined.reason = std::move(answer.reason);
    declined.unanswered = answer.unanswered;
    return declined;
  }
  if (answer.given == approvalAnswer::choice::always) {
    // For a file change "always" covers later changes to any subject, not just this one. For a
    // desktop question nothing is kept, so it counts as a single yes.
    if (question.kind == approvalKind::fileChange) {
      changesAllowed_ = true;
    } else if (question.kind != approvalKind::desktop) {
      std::pair<approvalKind, std::string> key{question.kind, question.subject};
      // insert copies the key and reports whether it was new, so standing_ gets each key once and
      // the move comes after the copy.
      if (standingSet_.insert(key).second) standing_.push_back(std::move(key));
    }
  }
  return true;
}

}  // namespace tolvo
