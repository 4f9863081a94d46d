#include "context/context_budget.h"

#include <algorithm>

#include "api/context_overflow.h"
#include "context/token_estimate.h"

namespace tolvo {
namespace {

// Condense ahead of time past this share of the window, down to the other:
// room for the reply and for a few more turns before the next time.
constexpr std::int64_t dueShare = 85;
constexpr std::int64_t targetShare = 55;
// The summary request's transcript, as a share of the window in bytes.
constexpr std::int64_t bytesPerToken = 3;
constexpr std::size_t summaryBudgetWithoutWindow = 400'000;

}  // namespace

std::optional<std::int64_t> configuredWindow(const Config& config) {
  const auto member = extraSetting(config, "contextWindow");
  if (!member || member->kind != json::scannedKind::number) return std::nullopt;
  const double tokens = json::decodeNumber(member->text);
  if (!(tokens >= static_cast<double>(smallestContextWindow) && tokens <= static_cast<double>(largestContextWindow)))
    return std::nullopt;
  return static_cast<std::int64_t>(tokens);
}

void contextBudget::learn(const contextOverflow& overflow) {
  if (overflow.window) learned_ = overflow.window;
}

std::optional<std::int64_t> contextBudget::window() const {
  std::optional<std::int64_t> smallest;
  for (const auto& known : {configured_, learned_, listed_})
    if (known && (!smallest || *known < *smallest)) smallest = known;
  return smallest;
}

std::string_view contextBudget::windowSource() const {
  const auto smallest = window();
  if (!smallest) return "unknown";
  if (configured_ == smallest) return "from the settings";
  if (learned_ == smallest) return "as the service reported it";
  return "from the model list";
}

void contextBudget::noteUsage(const Usage& usage, std::size_t sent) {
  if (usage.PromptTokens <= 0) return;
  lastPrompt_ = usage.PromptTokens;
  lastSent_ = sent;
}

std::optional<std::int64_t> contextBudget::lastPromptTokens() const { return lastPrompt_; }

std::int64_t contextBudget::expectedTokens(const std::vector<Message>& conversation) const {
  if (!lastPrompt_ || lastSent_ > conversation.size()) return estimateTokens(conversation) + beside_;
  std::int64_t added = 0;
  for (std::size_t i = lastSent_; i < conversation.size(); ++i) added += estimateTokens(conversation[i]);
  return *lastPrompt_ + added;
}

bool contextBudget::dueBeforeSending(const std::vector<Message>& conversation) const {
  const auto known = window();
  return known && expectedTokens(conversation) * 100 > *known * dueShare;
}

compactionGoal contextBudget::goal(const std::vector<Message>& conversation, bool summarise, std::string focus) const {
  compactionGoal goal;
  goal.summarise = summarise;
  goal.focus = std::move(focus);
  const auto known = window();
  // The service counts more than the estimate when its tokens run shorter;
  // the ratio of the two carries the target over to the estimate.
  const std::int64_t estimate = std::max<std::int64_t>(estimateTokens(conversation), 1);
  const std::int64_t counted = std::max(expectedTokens(conversation), estimate);
  if (known) {
    goal.target = *known * targetShare / 100 * estimate / counted;
    goal.summaryBudget =
        static_cast<std::size_t>(std::max<std::int64_t>(*known * targetShare / 100 * bytesPerToken, 0));
  } else {
    goal.target = estimate * targetShare / 100;
    goal.summaryBudget = summaryBudgetWithoutWindow;
  }
  return goal;
}

}  // namespace tolvo
