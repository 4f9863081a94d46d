#include "context/compaction.h"

#include <algorithm>

#include "context/conversation_shape.h"
#include "context/summary_request.h"
#include "context/token_estimate.h"
#include "terminal/status_lines.h"
#include "terminal/visible_text.h"
#include "util/utf8.h"

namespace tolvo {
namespace {

constexpr std::size_t keptImages = 2;
constexpr std::size_t keptExchanges = 2;
constexpr std::size_t failureWordsLimit = 160;

std::int64_t estimateFrom(const std::vector<Message>& conversation, std::size_t first) {
  std::int64_t total = 0;
  for (std::size_t i = first; i < conversation.size(); ++i) total += estimateTokens(conversation[i]);
  return total;
}

// Where the latest exchange begins: what comes before it is older.
std::size_t lastExchange(const std::vector<Message>& conversation) {
  const std::vector<std::size_t> starts = exchangeStarts(conversation);
  return starts.empty() ? firstAfterSystem(conversation) : starts.back();
}

// Where the part that stays whole begins: the last two exchanges, or the
// last one when those two alone would take more than half the target.
// Where the latest step begins: the last reply, whose results follow it.
std::size_t latestStepStart(const std::vector<Message>& conversation) {
  for (std::size_t i = conversation.size(); i-- > 0;)
    if (conversation[i].Role == "assistant") return i;
  return conversation.size();
}

// How many messages from `first` on carry images.
std::size_t imagesFrom(const std::vector<Message>& conversation, std::size_t first) {
  return static_cast<std::size_t>(std::count_if(conversation.begin() + static_cast<std::ptrdiff_t>(first),
                                                conversation.end(),
                                                [](const Message& message) { return !message.Images.empty(); }));
}

std::size_t keptTail(const std::vector<Message>& conversation, std::int64_t target) {
  const std::vector<std::size_t> starts = exchangeStarts(conversation);
  if (starts.empty()) return firstAfterSystem(conversation);
  if (starts.size() >= keptExchanges) {
    const std::size_t wider = starts[starts.size() - keptExchanges];
    if (estimateFrom(conversation, wider) <= target / 2) return wider;
  }
  return starts.back();
}

// Appends `later`'s in-place changes, made after a summary or drop, with
// their indices taken back to the conversation before compaction.
void appendShifted(compactionRecord& record, compactionRecord later) {
  std::ptrdiff_t shift = 0;
  std::size_t from = 0;
  for (const compactionChange& change : record.changes) {
    if (change.what != compactionChange::kind::summarised && change.what != compactionChange::kind::dropped) continue;
    shift = static_cast<std::ptrdiff_t>(change.count) - static_cast<std::ptrdiff_t>(change.replacement.size());
    from = change.first + change.replacement.size();
  }
  for (compactionChange& change : later.changes) {
    if (change.first >= from)
      change.first = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(change.first) + shift);
    record.changes.push_back(std::move(change));
  }
}

std::string failureWords(const netError& error) {
  const std::string text = visibleLine(error.message);
  if (text.size() <= failureWordsLimit) return text;
  return text.substr(0, utf8::completePrefix(std::string_view(text).substr(0, failureWordsLimit))) + "…";
}

}  // namespace

compactionOutcome compactConversation(const std::vector<Message>& conversation, const compactionGoal& goal,
                                      const summaryWriter& write) {
  compactionOutcome outcome{conversation, {}, false};
  std::vector<Message>& c = outcome.conversation;
  compactionRecord& record = outcome.record;
  record.messagesBefore = conversation.size();
  record.tokensBefore = estimateTokens(conversation);

  dropOlderThinking(c, lastExchange(c), record);
  noteOlderImages(c, keptImages, record);
  if (estimateTokens(c) > goal.target) shortenToolResults(c, lastExchange(c), goal.target, record);

  const std::size_t first = firstAfterSystem(c);
  const std::size_t tail = keptTail(c, goal.target);
  if ((goal.summarise || estimateTokens(c) > goal.target) && tail > first) {
    const summaryAnswer answer = write(summaryRequest(c, first, tail, goal.focus, goal.summaryBudget));
    if (answer.error && answer.error->isCancellation()) return {{}, {}, true};
    const std::string summary = answer.error ? std::string() : keptSummary(answer.text);
    if (!summary.empty()) {
      replaceWithSummary(c, tail, summary, record);
    } else {
      record.summaryFailure = answer.error ? failureWords(*answer.error) : "the model wrote no summary";
      // Asked for, the summary would have replaced the whole older part;
      // otherwise only as much goes as the target needs.
      dropOldestExchanges(c, tail, goal.summarise ? 0 : goal.target, record);
    }
  }

  if (estimateTokens(c) > goal.target) {
    // What is kept whole is itself too large: its images and results go too,
    // the oldest first, so a turn's latest results are the last to go.
    // The latest step's results are what the model asked for and has not
    // seen: they stay whole, and so do their images.
    compactionRecord last;
    const std::size_t step = latestStepStart(c);
    noteOlderImages(c, imagesFrom(c, step), last);
    shortenToolResults(c, step, goal.target, last);
    appendShifted(record, std::move(last));
  }

  record.messagesAfter = c.size();
  record.tokensAfter = estimateTokens(c);
  return outcome;
}

std::string describeCompaction(const compactionRecord& record) {
  const auto n = [](std::size_t value) { return commas(static_cast<std::int64_t>(value)); };
  if (record.changes.empty() && !record.summaryFailure)
    return "nothing to condense: " + n(record.messagesBefore) + " messages, about " + commas(record.tokensBefore) +
           " tokens";
  std::string text = "context condensed: " + n(record.messagesBefore) + " → " + n(record.messagesAfter) +
                     " messages, about " + commas(record.tokensBefore) + " → " + commas(record.tokensAfter) + " tokens";
  std::vector<std::string> parts;
  if (const std::size_t thinking = record.thinkingDropped())
    parts.push_back("the thinking of " + n(thinking) + (thinking == 1 ? " older reply" : " older replies") + " let go");
  if (const std::size_t images = record.imagesRemoved())
    parts.push_back(n(images) + (images == 1 ? " image left out" : " images left out"));
  if (const std::size_t results = record.toolResultsShortened())
    parts.push_back(n(results) + (results == 1 ? " tool result shortened" : " tool results shortened"));
  if (const std::size_t summarised = record.messagesSummarised())
    parts.push_back(n(summarised) + " older messages summarised");
  if (record.summaryFailure) {
    const std::size_t dropped = record.messagesDropped();
    parts.push_back("the summary failed (" + *record.summaryFailure + ")" +
                    (dropped > 0 ? ", so the oldest " + n(dropped) + " messages were dropped" : ""));
  }
  for (const std::string& part : parts) text += " · " + part;
  return text;
}

}  // namespace tolvo
