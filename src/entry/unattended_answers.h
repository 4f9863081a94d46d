#pragma once
// How a run without a terminal answers the questions a tool would put to the
// user: nobody waits on standard input, so the run's flags and rules answer,
// and everything they do not allow is declined with a reason the model reads.
#include <string>
#include <string_view>

#include "core/tool_context.h"
#include "core/tool_result.h"

namespace tolvo {

// The reason for every question that nothing allows.
inline constexpr std::string_view nobodyToAsk = "nobody to ask in a run without a terminal";

// What the run allows without a question.
struct unattendedPolicy {
  bool allowEdits = false;  // --allow-edits: writes and edits
};

struct unattendedAnswer {
  bool allowed = false;
  // What allowed it ("allow-edits"), or why it was declined.
  std::string by;
  std::string reason;
};

// The answer to `question`: writes and edits with --allow-edits; nothing
// else (commands, MCP calls, computer control, anything new) is allowed.
unattendedAnswer answerUnattended(const approvalQuestion& question, const unattendedPolicy& policy);

// The failed result the model reads for a declined question, in place of
// the one that says the user declined: "This command was declined: nobody
// to ask in a run without a terminal."
toolResult unattendedRefusal(const approvalQuestion& question);

}  // namespace tolvo
