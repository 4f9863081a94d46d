/*
 * Drives one compaction of the live conversation; the log and the budget change only after
 * compactConversation has returned its whole result.
 */
#include "context/condense.h"

#include "terminal/palette.h"

namespace tolvo {

std::optional<compactionRecord> condense(conversationLog& conversation, const compactionGoal& goal,
                                         const quietRequest& send, contextBudget& budget, outputSink& out) {
  const summaryWriter write = [&](const std::vector<Message>& request) {
    out.write(dimText("  summarising the older part of the conversation…") + "\n");
    chatReply reply = send(request);
    return summaryAnswer{std::move(reply.text), std::move(reply.error)};
  };
  compactionOutcome outcome = compactConversation(conversation.messages(), goal, write);
  if (outcome.cancelled) return std::nullopt;
  if (!outcome.record.changes.empty()) {
    conversation.replace(std::move(outcome.conversation));
    // The last prompt count was taken for the replaced messages, and expectedTokens would go on
    // building on it.
    budget.forgetUsage();
  }
  out.write(dimText("  " + describeCompaction(outcome.record)) + "\n");
  // A member of a local is not moved on return unless asked.
  return std::move(outcome.record);
}

}  // namespace tolvo
