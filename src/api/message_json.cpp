/*
 * Turns a conversation message into JSON text. encodeMessage reserves its output with
 * encodedSizeHint, then has writeMessage fill it through a json::Writer. writeMessage picks the
 * shape of "content" by whether there are images, leaving the array form to writeContentParts and
 * each tool call to writeToolCall.
 */
#include "api/message_json.h"

namespace tolvo {
namespace {

// The arguments go out as a JSON string, not as a nested object: {"a":1} is written as
// "{\"a\":1}".
void writeToolCall(json::Writer& writer, const ToolCall& call) {
  writer.beginObject();
  writer.key("id").string(call.ID);
  writer.key("type").string(call.Type);
  writer.key("function").beginObject();
  writer.key("name").string(call.Function.Name);
  writer.key("arguments").string(call.Function.Arguments);
  writer.endObject();
  writer.endObject();
}

// Content parts list their members alphabetically ("text" before "type",
// "image_url" before "type").
void writeContentParts(json::Writer& writer, const Message& message) {
  writer.beginArray();
  // A message with images but no text gets an array of image parts alone, without an empty text
  // part.
  if (!message.Content.empty()) {
    writer.beginObject().key("text").string(message.Content).key("type").string("text").endObject();
  }
  for (const std::string& url : message.Images) {
    writer.beginObject();
    writer.key("image_url").beginObject().key("url").string(url).endObject();
    writer.key("type").string("image_url");
    writer.endObject();
  }
  writer.endArray();
}

}  // namespace

void writeMessage(json::Writer& writer, const Message& message) {
  writer.beginObject();
  writer.key("role").string(message.Role);
  writer.key("content");
  // The choice rests on the images alone, so "content" is written in either case.
  if (message.Images.empty()) writer.string(message.Content);
  else writeContentParts(writer, message);
  if (!message.ToolCalls.empty()) {
    writer.key("tool_calls").beginArray();
    for (const ToolCall& call : message.ToolCalls) writeToolCall(writer, call);
    writer.endArray();
  }
  if (!message.ToolCallID.empty()) writer.key("tool_call_id").string(message.ToolCallID);
  if (!message.Name.empty()) writer.key("name").string(message.Name);
  writer.endObject();
}

std::string encodeMessage(const Message& message) {
  std::string out;
  out.reserve(encodedSizeHint(message));
  json::Writer writer(out);
  writeMessage(writer, message);
  return out;
}

std::size_t encodedSizeHint(const Message& message) {
  // Role "user" with content "hi" gives 64 + 4 + 2 = 70, more than the 30 bytes of its compact
  // JSON. A tool call counts twice because it holds four strings and a nested object.
  constexpr std::size_t perPart = 64;  // quotes, keys and punctuation around one value
  std::size_t size =
      perPart + message.Role.size() + message.Content.size() + message.ToolCallID.size() + message.Name.size();
  for (const std::string& url : message.Images) size += perPart + url.size();
  for (const ToolCall& call : message.ToolCalls) {
    size +=
        2 * perPart + call.ID.size() + call.Type.size() + call.Function.Name.size() + call.Function.Arguments.size();
  }
  return size;
}

}  // namespace tolvo
