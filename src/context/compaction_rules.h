#pragma once
// The ways a conversation is made smaller, cheapest first. Each rule keeps
// the system message first and every tool result with the reply that asked
// for it, and notes what it replaced in a record.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/message.h"

namespace tolvo {

// One replacement: messages [first, first + count) of the conversation as it
// was before compaction began stand replaced by `replacement`.
struct compactionChange {
  enum class kind {
    thinkingDropped,      // a reply's thinking was let go
    imagesNoted,          // a message's images gave way to a note
    toolResultShortened,  // a tool result became a stub
    summarised,           // older messages became a summary
    dropped,              // older messages were dropped (the summary failed)
  };
  kind what;
  std::size_t first = 0;
  std::size_t count = 0;
  std::vector<Message> replacement;
  std::size_t imagesRemoved = 0;
};

// What a compaction did, in order. The rules below change messages in place
// until the last change, which is a summary or a drop, so every index names
// a message of the conversation before compaction.
struct compactionRecord {
  std::size_t messagesBefore = 0, messagesAfter = 0;
  std::int64_t tokensBefore = 0, tokensAfter = 0;  // estimated
  std::vector<compactionChange> changes;
  std::optional<std::string> summaryFailure;  // why the older part was dropped instead

  std::size_t thinkingDropped() const;
  std::size_t imagesRemoved() const;
  std::size_t toolResultsShortened() const;
  std::size_t messagesSummarised() const;
  std::size_t messagesDropped() const;
};

// The thinking of every reply before `end`: only the current turn gives its
// thinking back, so an older turn's costs the service nothing and the
// session only memory.
void dropOlderThinking(std::vector<Message>& conversation, std::size_t end, compactionRecord& record);

// The images of every message but the `keep` latest that carry any give way
// to a note naming how many there were.
void noteOlderImages(std::vector<Message>& conversation, std::size_t keep, compactionRecord& record);

// Tool results longer than a stub, among messages [0, end) and oldest first,
// become a stub keeping the tool, its target and the first line, until the
// estimate is at most `target` tokens.
void shortenToolResults(std::vector<Message>& conversation, std::size_t end, std::int64_t target,
                        compactionRecord& record);

// The stub that stands for a tool result of `call`.
std::string toolResultStub(const Message& result, const ToolCall* call);

// Messages [firstAfterSystem, end) give way to a summary: a user message
// carrying it and a short reply taking it in. `end` must be an exchange start.
void replaceWithSummary(std::vector<Message>& conversation, std::size_t end, const std::string& summary,
                        compactionRecord& record);

// The oldest exchanges before `end` are dropped, one at a time, until the
// estimate is at most `target` tokens. `end` must be an exchange start.
void dropOldestExchanges(std::vector<Message>& conversation, std::size_t end, std::int64_t target,
                         compactionRecord& record);

}  // namespace tolvo
