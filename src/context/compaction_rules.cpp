/*
 * Shrinks a conversation in place and writes down what was changed. Three of the steps rewrite
 * single messages and leave the message count alone; the other two cut a run of messages after the
 * system part, one of them putting a summary there. A step that changes something appends to the
 * record's changes, with an index into the conversation as it stood at that moment. Indices noted
 * after a cut are therefore shifted, and the caller has to map them back. The totals shown to the
 * user are worked out from those changes, so an edit that is not recorded goes unreported.
 */
#include "context/compaction_rules.h"

#include <algorithm>

#include "context/conversation_shape.h"
#include "context/token_estimate.h"
#include "core/tool_args.h"
#include "terminal/status_lines.h"
#include "util/utf8.h"

namespace tolvo {
namespace {

// A result this long or shorter stays as it is: a stub would not be smaller.
constexpr std::size_t stubThreshold = 600;
// Both limits count bytes of the text kept, before the ellipsis is added.
constexpr std::size_t stubLineLimit = 200;
constexpr std::size_t targetLimit = 120;

// The arguments that name what a tool acted on, in order of preference.
constexpr std::string_view targetArguments[] = {"path", "command", "pattern", "query", "url", "title", "key", "text"};

// The cut falls back to the last whole UTF-8 character, so a character straddling the limit is
// left out rather than split. The ellipsis comes on top, so the result can be slightly longer than
// `limit`.
std::string cutWithEllipsis(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  return std::string(text.substr(0, utf8::completePrefix(text.substr(0, limit)))) + "…";
}

std::string countOf(std::size_t n, std::string_view one, std::string_view many) {
  return commas(static_cast<std::int64_t>(n)) + " " + std::string(n == 1 ? one : many);
}

// The first preferred argument holding a non-empty string wins. Arguments that do not decode, or
// have none of these names, are shown as their raw text, cut to the same limit.
std::string targetOf(const ToolCall& call) {
  if (const auto args = toolArgs::decode(call.Function.Arguments)) {
    for (std::string_view name : targetArguments)
      if (std::string value = stringArg(*args, name); !value.empty()) return cutWithEllipsis(value, targetLimit);
  }
  return cutWithEllipsis(call.Function.Arguments, targetLimit);
}

// The call that `result` answers, from the nearest reply before it.
const ToolCall* callAnswered(const std::vector<Message>& conversation, std::size_t result) {
  for (std::size_t i = result; i-- > 0;) {
    if (conversation[i].Role != "assistant") continue;
    for (const ToolCall& call : conversation[i].ToolCalls)
      if (call.ID == conversation[result].ToolCallID) return &call;
    // Stopping at the nearest reply keeps an ID that was used again from matching a call in an
    // older one.
    return nullptr;
  }
  return nullptr;
}

// Copies the message as it is now, so call this after the edit is finished.
void noteChange(compactionRecord& record, compactionChange::kind what, std::size_t index, const Message& now,
                std::size_t images = 0) {
  record.changes.push_back({what, index, 1, {now}, images});
}

std::size_t countChanges(const compactionRecord& record, compactionChange::kind what) {
  return static_cast<std::size_t>(std::count_if(record.changes.begin(), record.changes.end(),
                                                [&](const compactionChange& change) { return change.what == what; }));
}

// Adds up messages, not changes: one summary or drop is a single change that covers many messages.
std::size_t countReplaced(const compactionRecord& record, compactionChange::kind what) {
  std::size_t total = 0;
  for (const compactionChange& change : record.changes)
    if (change.what == what) total += change.count;
  return total;
}

}  // namespace

std::size_t compactionRecord::thinkingDropped() const {
  return countChanges(*this, compactionChange::kind::thinkingDropped);
}

std::size_t compactionRecord::imagesRemoved() const {
  std::size_t total = 0;
  for (const compactionChange& change : changes) total += change.imagesRemoved;
  return total;
}

std::size_t compactionRecord::toolResultsShortened() const {
  return countChanges(*this, compactionChange::kind::toolResultShortened);
}

std::size_t compactionRecord::messagesSummarised() const {
  return countReplaced(*this, compactionChange::kind::summarised);
}

std::size_t compactionRecord::messagesDropped() const { return countReplaced(*this, compactionChange::kind::dropped); }

void dropOlderThinking(std::vector<Message>& conversation, std::size_t end, compactionRecord& record) {
  for (std::size_t i = 0; i < std::min(end, conversation.size()); ++i) {
    Message& message = conversation[i];
    if (message.Reasoning.empty()) continue;
    message.Reasoning.clear();
    message.Reasoning.shrink_to_fit();
    message.ReasoningField.clear();
    noteChange(record, compactionChange::kind::thinkingDropped, i, message);
  }
}

// `keep` counts messages with images, not images. With `keep` 2 and images in messages 3, 7 and 9,
// the walk from the end spares 9 and 7 and strips 3.
void noteOlderImages(std::vector<Message>& conversation, std::size_t keep, compactionRecord& record) {
  std::size_t kept = 0;
  for (std::size_t i = conversation.size(); i-- > 0;) {
    Message& message = conversation[i];
    if (message.Images.empty()) continue;
    if (kept < keep) {
      ++kept;
      continue;
    }
    const std::size_t images = message.Images.size();
    message.Images.clear();
    message.Images.shrink_to_fit();
    if (!message.Content.empty()) message.Content += "\n\n";
    message.Content += "[" + countOf(images, "image", "images") + " left out to save context]";
    noteChange(record, compactionChange::kind::imagesNoted, i, message, images);
  }
}

// `result` must still hold its full text, as the sizes and first line are taken from it. Without a
// matching call the result's own name is used and no target is given.
std::string toolResultStub(const Message& result, const ToolCall* call) {
  const std::string_view text = result.Content;
  const std::string_view firstLine = text.substr(0, text.find('\n'));
  const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  std::string stub = "[shortened to save context: " + (call ? call->Function.Name : result.Name);
  if (call) stub += " " + targetOf(*call);
  stub += ", " + countOf(lines, "line", "lines") + ", " + countOf(text.size(), "byte", "bytes") + "]\n";
  return stub + cutWithEllipsis(firstLine, stubLineLimit);
}

void shortenToolResults(std::vector<Message>& conversation, std::size_t end, std::int64_t target,
                        compactionRecord& record) {
  // A running estimate decides when to stop: at 10,000 with a target of 9,000, a result going from
  // 1,500 to 100 brings it to 8,600, and later results stay whole.
  std::int64_t estimate = estimateTokens(conversation);
  for (std::size_t i = 0; i < std::min(end, conversation.size()) && estimate > target; ++i) {
    Message& message = conversation[i];
    if (message.Role != "tool" || message.Content.size() <= stubThreshold) continue;
    const std::int64_t before = estimateTokens(message);
    message.Content = toolResultStub(message, callAnswered(conversation, i));
    message.Content.shrink_to_fit();
    estimate -= before - estimateTokens(message);
    noteChange(record, compactionChange::kind::toolResultShortened, i, message);
  }
}

void replaceWithSummary(std::vector<Message>& conversation, std::size_t end, const std::string& summary,
                        compactionRecord& record) {
  const std::size_t first = firstAfterSystem(conversation);
  if (end <= first) return;
  std::vector<Message> replacement{
      makeMessage("user",
                  "[The earlier part of this conversation was condensed to save context. Its summary:]\n\n" + summary),
      makeMessage("assistant", "Understood. I will go on from this summary."),
  };
  const auto from = conversation.begin() + static_cast<std::ptrdiff_t>(first);
  conversation.erase(from, conversation.begin() + static_cast<std::ptrdiff_t>(end));
  // The position is computed afresh because the erase invalidated `from`. The messages are copied
  // in, which leaves `replacement` intact to be moved into the record.
  conversation.insert(conversation.begin() + static_cast<std::ptrdiff_t>(first), replacement.begin(),
                      replacement.end());
  record.changes.push_back({compactionChange::kind::summarised, first, end - first, std::move(replacement), 0});
}

void dropOldestExchanges(std::vector<Message>& conversation, std::size_t end, std::int64_t target,
                         compactionRecord& record) {
  const std::size_t first = firstAfterSystem(conversation);
  std::int64_t estimate = estimateTokens(conversation);
  std::size_t cut = first;
  // The cut only moves to the start of an exchange at or before `end`, so exchanges go whole. With
  // `first` 1, starts 1, 4 and 9 and `end` 9, messages 1 to 3 go first, and 4 to 8 only if the
  // estimate is still above the target.
  for (std::size_t start : exchangeStarts(conversation)) {
    if (start > end || estimate <= target) break;
    for (; cut < start; ++cut) estimate -= estimateTokens(conversation[cut]);
  }
  if (cut == first) return;
  conversation.erase(conversation.begin() + static_cast<std::ptrdiff_t>(first),
                     conversation.begin() + static_cast<std::ptrdiff_t>(cut));
  record.changes.push_back({compactionChange::kind::dropped, first, cut - first, {}, 0});
}

}  // namespace tolvo
