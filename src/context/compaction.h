#pragma once
// Condensing a conversation that has grown too large for the model's window,
// cheapest way first: older images become notes, older tool results stubs,
// and then the model summarises the older part (or, when it cannot, the
// oldest exchanges are dropped). The latest exchanges stay whole.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/net_error.h"
#include "context/compaction_rules.h"
#include "core/message.h"

namespace tolvo {

struct compactionGoal {
  std::int64_t target = 0;        // estimated tokens to get down to
  bool summarise = false;         // summarise the older part whatever the size: the user asked
  std::string focus;              // what the summary is to keep above all
  std::size_t summaryBudget = 0;  // bytes of transcript the summary request may carry
};

// The model's answer to a summary request: its text, or why there is none.
struct summaryAnswer {
  std::string text;
  std::optional<netError> error;
};
using summaryWriter = std::function<summaryAnswer(const std::vector<Message>& request)>;

struct compactionOutcome {
  std::vector<Message> conversation;  // the condensed conversation
  compactionRecord record;
  bool cancelled = false;  // stopped during the summary; `conversation` is then empty
};

// Condenses a copy of `conversation` towards `goal`; `write` is asked for a
// summary only when the cheaper steps do not reach the target or the goal
// asks for one. When the summary fails, the oldest exchanges are dropped:
// as many as the target needs, or, when the goal asked for a summary, all
// that it would have replaced. The conversation passed in is never changed.
compactionOutcome compactConversation(const std::vector<Message>& conversation, const compactionGoal& goal,
                                      const summaryWriter& write);

// One line for the user saying what was condensed and what was removed.
std::string describeCompaction(const compactionRecord& record);

}  // namespace tolvo
