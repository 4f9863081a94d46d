/*
 * Builds the JSON body of a streaming chat request from the settings, the conversation and the
 * tools. The tools are encoded first, because their lengths count towards the single reservation
 * made before the writer appends everything to one string.
 */
#include "api/chat_request.h"

#include "api/message_json.h"

namespace tolvo {

std::string encodeChatRequest(const Config& config, const std::vector<Message>& conversation,
                              const std::vector<json::Value>& tools) {
  std::vector<std::string> toolTexts;
  toolTexts.reserve(tools.size());
  // An estimate used only for reserving: if it is too low, the string grows again and the body
  // stays the same.
  std::size_t size = 256 + config.Model.size() + config.Effort.size();
  for (const json::Value& tool : tools) size += toolTexts.emplace_back(json::toJson(tool)).size() + 1;
  for (const Message& message : conversation) size += encodedSizeHint(message) + 1;

  std::string body;
  body.reserve(size);
  json::Writer w(body);
  w.beginObject();
  w.key("messages").beginArray();
  for (const Message& message : conversation) writeMessage(w, message);
  w.endArray();
  w.key("model").string(config.Model);
  if (!config.Effort.empty()) w.key("reasoning_effort").string(config.Effort);
  w.key("stream").boolean(true);
  w.key("stream_options").beginObject().key("include_usage").boolean(true).endObject();
  // Without tools both members are left out, rather than sending an empty list.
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
