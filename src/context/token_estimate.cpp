/*
 * Turns byte lengths into token counts with whole-number arithmetic. Each message is rounded up on
 * its own and given its framing, so many short messages count for more than the same text in one.
 * measureContext splits the same numbers by role, so its total equals estimateTokens for the
 * conversation.
 */
#include "context/token_estimate.h"

#include <algorithm>

namespace tolvo {
namespace {

constexpr std::int64_t framingTokens = 4;

// A reply's thinking counts: the requests of its turn carry it.
std::int64_t textBytes(const Message& message) {
  std::size_t bytes = message.Role.size() + message.Content.size() + message.ToolCallID.size() + message.Name.size() +
                      message.Reasoning.size();
  for (const ToolCall& call : message.ToolCalls)
    bytes += call.ID.size() + call.Type.size() + call.Function.Name.size() + call.Function.Arguments.size();
  return static_cast<std::int64_t>(bytes);
}

// Bytes divided by 3.5, rounded up: 0 gives 0, 7 gives 2 and 10 gives 26 / 7 = 3.
std::int64_t bytesAsTokens(std::int64_t bytes) { return (bytes * 2 + 6) / 7; }

std::int64_t textTokens(const Message& message) { return bytesAsTokens(textBytes(message)) + framingTokens; }

}  // namespace

std::int64_t estimateTokens(const Message& message) {
  return textTokens(message) + static_cast<std::int64_t>(message.Images.size()) * imageTokens;
}

std::int64_t estimateTextTokens(std::string_view text) { return bytesAsTokens(static_cast<std::int64_t>(text.size())); }

std::int64_t estimateSchemaTokens(const std::vector<json::Value>& tools) {
  std::int64_t total = 0;
  for (const json::Value& tool : tools) total += estimateTextTokens(json::toJson(tool));
  return total;
}

std::int64_t estimateTokens(const std::vector<Message>& conversation) {
  std::int64_t total = 0;
  for (const Message& message : conversation) total += estimateTokens(message);
  return total;
}

contextMakeup measureContext(const std::vector<Message>& conversation) {
  contextMakeup makeup;
  makeup.messages = conversation.size();
  for (const Message& message : conversation) {
    const std::int64_t text = textTokens(message);
    if (message.Role == "system") makeup.system += text;
    else if (message.Role == "assistant") {
      // Thinking is taken out of the reply's text so that it is not counted twice. A reply of 105
      // bytes, 35 of them thinking, counts 30 + 4 = 34: 10 for the thinking and 24 for the rest.
      const std::int64_t thinking = std::min(text, bytesAsTokens(static_cast<std::int64_t>(message.Reasoning.size())));
      makeup.thinking += thinking;
      makeup.assistant += text - thinking;
      makeup.reportedThinking += message.ReasoningTokens;
    } else if (message.Role == "tool") makeup.toolResults += text;
    else makeup.user += text;
    makeup.images += message.Images.size();
    makeup.imageTotal += static_cast<std::int64_t>(message.Images.size()) * imageTokens;
  }
  return makeup;
}

}  // namespace tolvo
