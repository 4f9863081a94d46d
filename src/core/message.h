#pragma once
// One entry of the conversation and one tool call requested by the model.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvo {

struct ToolCallFunction {
  std::string Name;
  std::string Arguments;  // JSON text exactly as streamed; never re-encoded
};

struct ToolCall {
  std::string ID;
  std::string Type = "function";
  ToolCallFunction Function;
};

// How the service handed over a reply's thinking, and so how it takes it
// back: in the member "reasoning_content", in "reasoning", or inline between
// <think> and </think> at the start of the content.
inline constexpr std::string_view thinkingInReasoningContent = "reasoning_content";
inline constexpr std::string_view thinkingInReasoning = "reasoning";
inline constexpr std::string_view thinkingInline = "think";

struct Message {
  std::string Role;  // "system", "user", "assistant" or "tool"
  std::string Content;
  std::vector<std::string> Images;  // data URLs; travel inside "content"
  std::vector<ToolCall> ToolCalls;
  std::string ToolCallID;
  std::string Name;
  // An assistant message's thinking, the way the service sent it (one of
  // the fields above; empty with no thinking), and the reasoning tokens the
  // service counted for the reply (0 when it did not say).
  std::string Reasoning = {};
  std::string ReasoningField = {};
  std::int64_t ReasoningTokens = 0;
};

// A message with a role, a text and optionally attached images.
inline Message makeMessage(std::string role, std::string content, std::vector<std::string> images = {}) {
  Message message;
  message.Role = std::move(role);
  message.Content = std::move(content);
  message.Images = std::move(images);
  return message;
}

}  // namespace tolvo
