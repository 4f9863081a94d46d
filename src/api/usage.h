#pragma once
// Token counts the service reports at the end of a streamed reply.
#include <cstdint>

namespace tolvo {

struct Usage {
  std::int64_t PromptTokens = 0;      // "prompt_tokens"
  std::int64_t CompletionTokens = 0;  // "completion_tokens"
  std::int64_t TotalTokens = 0;       // "total_tokens"
};

}  // namespace tolvo
