#pragma once
// The joints of a conversation: where it may be cut without parting a
// reply's tool calls from their results.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/message.h"

namespace tolvo {

// The first message after a leading system message: 1 with one, 0 without.
std::size_t firstAfterSystem(const std::vector<Message>& conversation);

// Where each exchange begins, in order: the index of a user message that
// follows neither a tool result nor a reply that asked for tools, and after
// which no tool result comes before the next reply. Cutting the conversation
// at such an index leaves every tool result with the reply that asked for it.
std::vector<std::size_t> exchangeStarts(const std::vector<Message>& conversation);

// Gives every call that has no result (its process ended while the call
// waited, for an answer or to finish) the failed result `text`, right after
// the results its reply's other calls have. Says how many it gave.
std::size_t answerOpenCalls(std::vector<Message>& conversation, std::string_view text);

// What makes a conversation unfit to send, or none: a system message after
// the first place, a tool result that answers no call of the nearest reply
// before it, or a call answered twice.
std::optional<std::string> shapeProblem(const std::vector<Message>& conversation);

}  // namespace tolvo
