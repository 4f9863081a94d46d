#pragma once
// What the session knows of the model's context window, and when the
// conversation is to be condensed before the service would refuse it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/context_overflow.h"
#include "context/compaction.h"
#include "core/config.h"
#include "core/message.h"
#include "core/usage.h"

namespace tolvo {

// The window the user set as "contextWindow" in the settings file, if it is
// a whole number of tokens in a sensible range.
std::optional<std::int64_t> configuredWindow(const Config& config);

class contextBudget {
 public:
  // A window the user set in the settings, or none.
  void setConfigured(std::optional<std::int64_t> window) { configured_ = window; }
  // A window the service's model list reports for the model, or none.
  void setListed(std::optional<std::int64_t> window) { listed_ = window; }
  // The service refused a conversation for its length.
  void learn(const contextOverflow& overflow);

  // The smallest window known, and where it comes from; none when unknown.
  std::optional<std::int64_t> window() const;
  std::string_view windowSource() const;

  // What every request carries beside the conversation (the session context,
  // the tool schemas), counted until the service reports what a request took.
  void setBeside(std::int64_t tokens) { beside_ = tokens; }

  // The usage a reply reported for a request that carried `sent` messages.
  void noteUsage(const Usage& usage, std::size_t sent);
  // The conversation changed other than by growing: the last usage no
  // longer describes it.
  void forgetUsage() { lastPrompt_.reset(); }
  // The prompt tokens the service last reported, if they still apply.
  std::optional<std::int64_t> lastPromptTokens() const;

  // The tokens the next request will carry: the last reported prompt tokens
  // and the estimate of what was added since, or the estimate alone.
  std::int64_t expectedTokens(const std::vector<Message>& conversation) const;
  // Whether the next request would pass about 85% of a known window.
  bool dueBeforeSending(const std::vector<Message>& conversation) const;

  // What a compaction aims for: well below the window, or well below the
  // conversation's own size when the window is not known.
  compactionGoal goal(const std::vector<Message>& conversation, bool summarise = false, std::string focus = {}) const;

 private:
  std::optional<std::int64_t> configured_, learned_, listed_;
  std::optional<std::int64_t> lastPrompt_;
  std::size_t lastSent_ = 0;
  std::int64_t beside_ = 0;
};

}  // namespace tolvo
