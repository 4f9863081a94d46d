#pragma once
// The streaming chat client: sends the whole conversation and reads the
// answer as a server-sent event stream while it arrives.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "api/context_overflow.h"
#include "api/net_error.h"
#include "core/config.h"
#include "core/message.h"
#include "core/reply_sink.h"
#include "core/usage.h"
#include "util/cancel.h"
#include "util/json_value.h"

namespace tolvo {

struct chatReply {
  std::string text;                         // the reply text, in order
  std::vector<ToolCall> toolCalls;          // assembled by index; possibly empty
  std::string reasoning;                    // the model's thinking, kept apart from the text
  std::string reasoningField;               // the field it came in (see Message::ReasoningField)
  std::optional<Usage> usage;               // the last usage the service reported
  std::optional<netError> error;            // with an error, the rest is what arrived before it
  std::optional<contextOverflow> overflow;  // the error refuses the conversation for its length

  // The reply as the assistant message it becomes: text, calls, thinking
  // and the reasoning tokens of its usage.
  Message assistantMessage() const;
};

// POSTs the conversation to <base URL>/chat/completions and streams the
// answer. The replies of the current turn give their thinking back; when the
// service refuses the request for thinking it missed (or for thinking it
// does not take), the request is adjusted and sent once more. On `sink`:
// beginReply once the service accepted the request, thinking for every
// fragment of thinking, token
// for every non-empty content fragment, endReply when the stream ends — not
// after an error status (the sink is not touched) nor after an error the
// service reports inside the stream (the caller finishes the reply then).
// Errors: apiError for a status of 300 or more, friendlyNetError of a
// transport failure, the service's own message for an in-stream error, and
// cancellationError() once `context` is cancelled, an error naming what came
// for a successful answer that is not an event stream, and one of kind
// timedOut when no event with data came for the settings' idle limit.
// The wait for the stream's next event with data: the settings member
// "streamIdleSeconds" when it holds a whole number of seconds from 1 to a
// day, otherwise five minutes.
inline constexpr long long defaultStreamIdleSeconds = 300;
inline constexpr long long longestStreamIdleSeconds = 86400;
std::chrono::seconds streamIdleLimit(const Config& config);

chatReply streamChat(const cancelContext& context, const Config& config, const std::vector<Message>& conversation,
                     const std::vector<json::Value>& tools, replySink& sink);

}  // namespace tolvo
