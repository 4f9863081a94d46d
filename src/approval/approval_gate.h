#pragma once
// The one place where it is decided whether an action that needs a yes may
// go ahead: the settings' rules for commands first (a denied command is
// refused without a question, an allowed one runs without one), then the
// session's standing answers ("always"), then whoever answers questions:
// the user at the console, or nobody at all in a run without one.
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "approval/command_rules.h"
#include "core/tool_context.h"

namespace tolvo {

// An answer to one question.
struct approvalAnswer {
  enum class choice { yes, no, always };
  choice given = choice::no;
  // A no typed as words of the user's own, for the model.
  std::string reason = {};
  // No answer came: the input ended.
  bool unanswered = false;
};

// The answer a typed line gives: "y"/"yes", "a"/"always" and "n"/"no" (any
// case, blanks around them allowed), nothing typed is a no, and anything
// else is a no whose text is the reason (cut at 2,000 bytes).
approvalAnswer readAnswer(std::string_view typed);

// Whoever answers the questions the rules leave open.
class approvalAsker {
 public:
  virtual ~approvalAsker() = default;
  // Puts the question; a stop or the end of input answers no.
  virtual approvalAnswer ask(const approvalQuestion& question) = 0;
  // Shows an action that goes ahead without a question, and why ("allowed by
  // the rule make"); a change's preview is shown with it.
  virtual void tell(const approvalQuestion& question, std::string_view why) = 0;
};

class approvalGate {
 public:
  approvalGate(commandRules rules, commandGrammar grammar) : rules_(std::move(rules)), grammar_(grammar) {}

  approvalVerdict decide(const approvalQuestion& question, approvalAsker& asker);

  const commandRules& rules() const { return rules_; }
  // The grammar the rules are matched by.
  commandGrammar grammar() const { return grammar_; }
  // The subjects answered "always" this session, in the order answered.
  const std::vector<std::pair<approvalKind, std::string>>& standing() const { return standing_; }
  // Whether "always" was answered at a write or an edit.
  bool changesAllowed() const { return changesAllowed_; }

 private:
  approvalVerdict askAndKeep(const approvalQuestion& question, approvalAsker& asker);

  commandRules rules_;
  commandGrammar grammar_;
  std::vector<std::pair<approvalKind, std::string>> standing_;
  std::set<std::pair<approvalKind, std::string>> standingSet_;
  bool changesAllowed_ = false;
};

}  // namespace tolvo
