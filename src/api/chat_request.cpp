/*
 * Builds the JSON text of a chat request in a single string. The tools are serialised first, so
 * that their real sizes and a hint for each message can size the buffer before anything is
 * written. The messages then go through writeMessage, and an index into the conversation decides
 * from where on replies carry their thinking; by default currentTurnStart supplies it.
 */
#include "api/chat_request.h"

#include "api/message_json.h"

namespace tolvo {

std::size_t currentTurnStart(const std::vector<Message>& conversation) {
  for (std::size_t i = conversation.size(); i-- > 0;) {
    if (conversation[i].Role != "user") continue;
    if (i == 0) return 0;
    const Message& before = conversation[i - 1];
    // For user, assistant, user, assistant with calls, tool, user the scan passes over index 5,
    // which follows a tool result, and returns 2.
    if (before.Role != "tool" && !(before.Role == "assistant" && !before.ToolCalls.empty())) return i;
  }
  return 0;
}

std::string encodeChatRequest(const Config& config, const std::vector<Message>& conversation,
                              const std::vector<json::Value>& tools, const thinkingReturn& thinking) {
  std::vector<std::string> toolTexts;
  toolTexts.reserve(tools.size());
  std::size_t size = 256 + config.Model.size() + config.Effort.size();
  for (const json::Value& tool : tools) size += toolTexts.emplace_back(json::toJson(tool)).size() + 1;
  for (const Message& message : conversation) size += encodedSizeHint(message) + 1;

  std::string body;
  body.reserve(size);
  json::Writer w(body);
  w.beginObject();
  w.key("messages").beginArray();
  // Thinking goes out from this index on: conversation.size() gives none back, 0 gives back every
  // reply's.
  const std::size_t returnFrom = thinking.which == thinkingReturn::scope::none         ? conversation.size()
                                 : thinking.which == thinkingReturn::scope::everyReply ? 0
                                                                                       : currentTurnStart(conversation);
  const thinkingOut given{thinkingOut::form::sent, thinking.emptyField};
  for (std::size_t i = 0; i < conversation.size(); ++i)
    writeMessage(w, conversation[i], i >= returnFrom ? given : thinkingOut{});
  w.endArray();
  w.key("model").string(config.Model);
  if (!config.Effort.empty()) w.key("reasoning_effort").string(config.Effort);
  w.key("stream").boolean(true);
  w.key("stream_options").beginObject().key("include_usage").boolean(true).endObject();
  if (!toolTexts.empty()) {
    w.key("tool_choice").string("auto");
    w.key("tools").beginArray();
    for (const std::string& tool : toolTexts) w.raw(tool);
    w.endArray();
  }
  w.endObject();
  return body;
}

}  // namespace tolvo
