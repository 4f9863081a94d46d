#pragma once
// The context window's one door: what the turn loop, the one-shot run and the
// /compact and /context commands ask of it. The window's size, the token
// estimate, the shape of a conversation, the rules of compaction and the
// summary request stay behind it, so a conversation's trip through compaction
// begins and ends here.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/context_overflow.h"
#include "context/condense.h"
#include "context/context_budget.h"
#include "context/token_estimate.h"
#include "core/config.h"
#include "core/conversation_log.h"
#include "core/message.h"
#include "core/usage.h"
#include "terminal/output_sink.h"

namespace tolvo {

class contextWindow {
 public:
  // The windows known before any request: the one the settings name and the
  // one the service's model list reports, if any.
  void know(const Config& config, std::optional<std::int64_t> listed = std::nullopt);

  // Before a request: condenses the conversation when the request would pass
  // the window. `turnStart` follows the turn's first message, whose exchange
  // compaction keeps. False when a stop came during the summary.
  bool fitBeforeSending(conversationLog& conversation, const quietRequest& send, outputSink& out,
                        std::size_t& turnStart);
  // The service refused the conversation for its length: the window is
  // learnt and the conversation condensed, to be sent once more.
  bool recover(const contextOverflow& overflow, conversationLog& conversation, const quietRequest& send,
               outputSink& out, std::size_t& turnStart);
  // What the user asked for with /compact, with an optional focus for the summary.
  bool compact(conversationLog& conversation, std::string focus, const quietRequest& send, outputSink& out);

  // What the next request carries beside the conversation, in tokens.
  void countBeside(std::int64_t tokens) { budget_.setBeside(tokens); }
  // The usage a reply reported for a request that carried `sent` messages.
  void noteUsage(const Usage& usage, std::size_t sent) { budget_.noteUsage(usage, sent); }
  // The conversation changed other than by growing.
  void forgetUsage() { budget_.forgetUsage(); }

  // What /context shows: the estimate of each part, and what is known of the window.
  contextMakeup makeup(const std::vector<Message>& conversation) const { return measureContext(conversation); }
  const contextBudget& budget() const { return budget_; }

  // Called with the record of every compaction this window makes, after it
  // (a run without a terminal reports them).
  void watchCompactions(std::function<void(const compactionRecord&)> watch) { watch_ = std::move(watch); }

 private:
  bool condenseKeepingTurn(conversationLog& conversation, const quietRequest& send, outputSink& out,
                           std::size_t& turnStart);

  // Condenses towards `goal`, telling the watch; false when stopped.
  bool condenseTowards(conversationLog& conversation, const compactionGoal& goal, const quietRequest& send,
                       outputSink& out);

  contextBudget budget_;
  std::function<void(const compactionRecord&)> watch_;
};

}  // namespace tolvo
