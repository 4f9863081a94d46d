#pragma once
// How a run without a terminal answers the questions a tool would put to the
// user: nobody waits on standard input. The approval gate decides first (the
// settings' "allow" and "deny" rules); what it leaves open is answered by the
// run's flags, and everything they do not allow is declined with a reason
// the model reads.
#include <string>
#include <string_view>

#include "approval/approval_gate.h"
#include "core/tool_context.h"
#include "core/tool_result.h"

namespace tolvo {

// The reason for every question that nothing allows.
inline constexpr std::string_view nobodyToAsk = "nobody to ask in a run without a terminal";

// What the run allows without a question besides the rules.
struct unattendedPolicy {
  bool allowEdits = false;  // --allow-edits: writes and edits
};

// How one question was decided, as the run reports it.
struct unattendedAnswer {
  bool allowed = false;
  // What allowed it: "allow-edits", "rule"; empty when declined.
  std::string by;
  // The settings' rules that allowed or refused it; empty when none did.
  std::string rule;
  // Why it was declined; empty when allowed.
  std::string reason;
};

// The answers of nobody: writes and edits with --allow-edits (and so the
// changes a command made in its view of the project, which are one); nothing
// else (commands the rules leave open, MCP calls, computer control, anything
// new). Remembers how the last question was decided.
class unattendedAsker final : public approvalAsker {
 public:
  explicit unattendedAsker(unattendedPolicy policy) : policy_(policy) {}

  approvalAnswer ask(const approvalQuestion& question) override;
  void tell(const approvalQuestion& question, std::string_view why) override;

  // Decides `question` through `gate`, with this asker answering.
  approvalVerdict decide(approvalGate& gate, const approvalQuestion& question);
  // How the last decide went.
  const unattendedAnswer& last() const { return last_; }

 private:
  unattendedPolicy policy_;
  unattendedAnswer last_;
  const approvalGate* gate_ = nullptr;  // while deciding
};

// The failed result the model reads for a question nobody could answer, in
// place of the one that says the user declined: "This command was declined:
// nobody to ask in a run without a terminal."
toolResult unattendedRefusal(const approvalQuestion& question);

}  // namespace tolvo
