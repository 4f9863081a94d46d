/*
 * Turns a message into JSON through a streaming writer, so the order of the calls is the order of
 * the members. encodeMessage() reserves its output by encodedSizeHint() and lets writeMessage()
 * fill it; writeMessage() settles the form of the content first, then has the helpers add thinking
 * and tool calls. Thinking lands in one of three places: in tags within the content, in a member
 * right after it, or in a "thinking" object at the end.
 */
#include "api/message_json.h"

#include "api/inline_thinking.h"

namespace tolvo {
namespace {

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
void writeContentParts(json::Writer& writer, const Message& message, std::string_view content) {
  writer.beginArray();
  if (!content.empty()) {
    writer.beginObject().key("text").string(content).key("type").string("text").endObject();
  }
  for (const std::string& url : message.Images) {
    writer.beginObject();
    writer.key("image_url").beginObject().key("url").string(url).endObject();
    writer.key("type").string("image_url");
    writer.endObject();
  }
  writer.endArray();
}

bool sendsThinking(const Message& message, const thinkingOut& thinking) {
  return thinking.how == thinkingOut::form::sent && !message.Reasoning.empty();
}

// The content as it travels: inline thinking goes back in its tags.
std::string inlineContent(const Message& message) {
  std::string content;
  // The 2 is for the blank line after the closing tag. Reasoning "a" with content "b" takes 7 + 1
  // + 8 + 2 + 1 = 19 bytes.
  content.reserve(thinkOpenTag.size() + message.Reasoning.size() + thinkCloseTag.size() + 2 + message.Content.size());
  content.append(thinkOpenTag).append(message.Reasoning).append(thinkCloseTag).append("\n\n").append(message.Content);
  return content;
}

void writeThinkingField(json::Writer& writer, const Message& message, const thinkingOut& thinking) {
  if (sendsThinking(message, thinking)) {
    const std::string_view field = message.ReasoningField.empty() ? thinkingInReasoningContent : message.ReasoningField;
    // Inline thinking is already in the content writeMessage() wrote, so a member here would send
    // it twice.
    if (field != thinkingInline) writer.key(field).string(message.Reasoning);
  } else if (thinking.how == thinkingOut::form::sent && !thinking.emptyField.empty() && message.Role == "assistant") {
    // Reached only when Reasoning is empty, since thinking that is sent takes the branch above.
    writer.key(thinking.emptyField).string("");
  }
}

void writeKeptThinking(json::Writer& writer, const Message& message) {
  // A token count alone is enough to write the object, then with an empty text.
  if (message.Reasoning.empty() && message.ReasoningTokens == 0) return;
  writer.key("thinking").beginObject();
  writer.key("field").string(message.ReasoningField).key("text").string(message.Reasoning);
  if (message.ReasoningTokens != 0) writer.key("tokens").integer(message.ReasoningTokens);
  writer.endObject();
}

}  // namespace

void writeMessage(json::Writer& writer, const Message& message, const thinkingOut& thinking) {
  const bool inlined = sendsThinking(message, thinking) && message.ReasoningField == thinkingInline;
  // Must live as long as `content`, which is a view into it when the thinking is inlined.
  const std::string withTags = inlined ? inlineContent(message) : std::string();
  const std::string_view content = inlined ? std::string_view(withTags) : std::string_view(message.Content);
  writer.beginObject();
  writer.key("role").string(message.Role);
  writer.key("content");
  if (message.Images.empty()) writer.string(content);
  else writeContentParts(writer, message, content);
  writeThinkingField(writer, message, thinking);
  if (!message.ToolCalls.empty()) {
    writer.key("tool_calls").beginArray();
    for (const ToolCall& call : message.ToolCalls) writeToolCall(writer, call);
    writer.endArray();
  }
  if (!message.ToolCallID.empty()) writer.key("tool_call_id").string(message.ToolCallID);
  if (!message.Name.empty()) writer.key("name").string(message.Name);
  // No clash with writeThinkingField(), which writes nothing unless the form is `sent`.
  if (thinking.how == thinkingOut::form::kept) writeKeptThinking(writer, message);
  writer.endObject();
}

std::string encodeMessage(const Message& message, const thinkingOut& thinking) {
  std::string out;
  // Only a reservation: text that grows by escaping makes the string reallocate and is not cut
  // off.
  out.reserve(encodedSizeHint(message));
  json::Writer writer(out);
  writeMessage(writer, message, thinking);
  return out;
}

std::size_t encodedSizeHint(const Message& message) {
  // Role "user" with content "hi" and nothing else gives 64 + 4 + 2 = 70. A tool call counts this
  // twice, for its nested function object.
  constexpr std::size_t perPart = 64;  // quotes, keys and punctuation around one value
  std::size_t size = perPart + message.Role.size() + message.Content.size() + message.ToolCallID.size() +
                     message.Name.size() + message.Reasoning.size() + message.ReasoningField.size();
  for (const std::string& url : message.Images) size += perPart + url.size();
  for (const ToolCall& call : message.ToolCalls) {
    size +=
        2 * perPart + call.ID.size() + call.Type.size() + call.Function.Name.size() + call.Function.Arguments.size();
  }
  return size;
}

}  // namespace tolvo
