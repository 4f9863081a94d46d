#pragma once
// The body of a chat request: the whole conversation, streamed back.
#include <string>
#include <vector>

#include "core/config.h"
#include "core/message.h"
#include "util/json_value.h"

namespace tolvo {

// One JSON object with its members in alphabetical order: "messages",
// "model" (also when empty), "reasoning_effort" (only with an effort set),
// "stream": true, "stream_options" {"include_usage": true}, and, only when
// `tools` is non-empty, "tool_choice": "auto" and "tools".
std::string encodeChatRequest(const Config& config, const std::vector<Message>& conversation,
                              const std::vector<json::Value>& tools);

}  // namespace tolvo
