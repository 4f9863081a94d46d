#pragma once
// The body of a chat request: the whole conversation, streamed back.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "core/message.h"
#include "util/json_value.h"

namespace tolvo {

// Which replies give their thinking back to the service.
struct thinkingReturn {
  enum class scope {
    // The replies of the current turn, which services that think between
    // tool calls need to go on; older turns' thinking only costs tokens.
    currentTurn,
    // Every reply's, and `emptyField` empty for a reply without any: for a
    // service that refused a request for thinking it missed.
    everyReply,
    none,  // for a service that refuses thinking it is given
  };
  scope which = scope::currentTurn;
  std::string_view emptyField = {};
};

// Where the current turn begins: the last user message that follows
// neither a tool result nor a reply that asked for tools (such a one
// carries a tool's images); 0 without one.
std::size_t currentTurnStart(const std::vector<Message>& conversation);

// One JSON object with its members in alphabetical order: "messages",
// "model" (also when empty), "reasoning_effort" (only with an effort set),
// "stream": true, "stream_options" {"include_usage": true}, and, only when
// `tools` is non-empty, "tool_choice": "auto" and "tools". Replies give
// their thinking back as `thinking` says, each in the field it came in.
std::string encodeChatRequest(const Config& config, const std::vector<Message>& conversation,
                              const std::vector<json::Value>& tools, const thinkingReturn& thinking = {});

}  // namespace tolvo
