/*
 * Decides when to condense and towards what goal, then hands the work on. Each condensing path
 * ends in condenseTowards, whose false means a stop came during the summary. They share the
 * budget, which sets the goal beforehand and loses its usage when messages were replaced.
 */
#include "context/context_window.h"

#include <algorithm>
#include <utility>

namespace tolvo {

void contextWindow::know(const Config& config, std::optional<std::int64_t> listed) {
  budget_.setConfigured(configuredWindow(config));
  budget_.setListed(listed);
}

bool contextWindow::condenseKeepingTurn(conversationLog& conversation, const quietRequest& send, outputSink& out,
                                        std::size_t& turnStart) {
  // Compaction shortens the older part, so the turn's place is held as its distance from the end.
  // With 20 messages and a turn starting at 18 the distance is 2; condensed to 7, the turn starts
  // at 5. The min keeps the unsigned subtraction from wrapping.
  const std::size_t fromEnd = conversation.size() - std::min(turnStart, conversation.size());
  if (!condenseTowards(conversation, budget_.goal(conversation.messages()), send, out)) return false;
  turnStart = conversation.size() - std::min(fromEnd, conversation.size());
  return true;
}

bool contextWindow::fitBeforeSending(conversationLog& conversation, const quietRequest& send, outputSink& out,
                                     std::size_t& turnStart) {
  if (!budget_.dueBeforeSending(conversation.messages())) return true;
  return condenseKeepingTurn(conversation, send, out, turnStart);
}

bool contextWindow::recover(const contextOverflow& overflow, conversationLog& conversation, const quietRequest& send,
                            outputSink& out, std::size_t& turnStart) {
  // Learnt first, since the goal is worked out from the window.
  budget_.learn(overflow);
  return condenseKeepingTurn(conversation, send, out, turnStart);
}

bool contextWindow::compact(conversationLog& conversation, std::string focus, const quietRequest& send,
                            outputSink& out) {
  return condenseTowards(conversation, budget_.goal(conversation.messages(), true, std::move(focus)), send, out);
}

bool contextWindow::condenseTowards(conversationLog& conversation, const compactionGoal& goal, const quietRequest& send,
                                    outputSink& out) {
  const auto record = condense(conversation, goal, send, budget_, out);
  // A record without changes is reported too.
  if (record && watch_) watch_(*record);
  return record.has_value();
}

}  // namespace tolvo
