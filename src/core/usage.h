#pragma once
// Token counts the service reports at the end of a streamed reply, and the
// account's allowance (GET /usage). The status lines show both.
#include <cstdint>

namespace tolvo {

struct Usage {
  std::int64_t PromptTokens = 0;      // "prompt_tokens"
  std::int64_t CompletionTokens = 0;  // "completion_tokens"
  std::int64_t TotalTokens = 0;       // "total_tokens"
  // "completion_tokens_details"."reasoning_tokens": the part of the
  // completion spent thinking, where the service says.
  std::int64_t ReasoningTokens = 0;
};

// The body of GET /usage; a missing member reads as 0.
struct usageResponse {
  std::int64_t Today = 0;        // "today": tokens used today
  std::int64_t DailyLeft = 0;    // "dailyLeft"
  std::int64_t WeeklyLeft = 0;   // "weeklyLeft"
  std::int64_t Bonus = 0;        // "bonus": extra tokens in the bonus pot
  std::int64_t TotalLeft = 0;    // "totalLeft": tokens available now
  std::int64_t DailyLimit = 0;   // "dailyLimit"
  std::int64_t WeeklyLimit = 0;  // "weeklyLimit"
};

}  // namespace tolvo
