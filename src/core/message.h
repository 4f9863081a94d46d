#pragma once
// One entry of the conversation and one tool call requested by the model.
#include <string>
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

struct Message {
  std::string Role;  // "system", "user", "assistant" or "tool"
  std::string Content;
  std::vector<std::string> Images;  // data URLs; travel inside "content"
  std::vector<ToolCall> ToolCalls;
  std::string ToolCallID;
  std::string Name;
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
