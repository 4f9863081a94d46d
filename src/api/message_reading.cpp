/*
 * Rebuilds one Message from its parsed JSON object and gives up at the first shape that does not
 * fit. readMessage drives the work and hands a content array, each tool call and the thinking
 * member to a helper. Two of the helpers write straight into the message under construction, so a
 * failure can leave it half filled, but then only the error is returned.
 */
#include "api/message_reading.h"

#include <string>

namespace tolvo {
namespace {

// Callers pass the rest of a sentence, starting with its verb: "is not an object" gives "a message
// is not an object".
Error malformed(std::string what) { return fail("a message " + std::move(what)); }

Result<ToolCall> readToolCall(json::DomElement element) {
  json::DomObject object;
  // get() returns simdjson's error code, which is zero on success, so a true condition means the
  // element is not an object.
  if (element.get_object().get(object)) return malformed("has a tool call that is not an object");
  ToolCall call;
  json::DomObject function;
  const auto functionMember = json::findMember(object, "function");
  // The order of the operands matters: functionMember is tested before it is dereferenced, and
  // function is filled by get() before name and arguments are read from it.
  if (!json::readString(object, "id", call.ID) || !json::readString(object, "type", call.Type) || !functionMember ||
      functionMember->get_object().get(function) || !json::readString(function, "name", call.Function.Name) ||
      !json::readString(function, "arguments", call.Function.Arguments))
    return malformed("has a tool call that cannot be read");
  return call;
}

// The parts of an image message: an optional text part, then image parts.
Status readContentParts(simdjson::dom::array parts, Message& message) {
  for (json::DomElement part : parts) {
    json::DomObject object;
    std::string type;
    if (part.get_object().get(object) || !json::readString(object, "type", type))
      return malformed("has an unreadable part");
    if (type == "text") {
      if (!json::readString(object, "text", message.Content)) return malformed("has a text part without text");
      continue;
    }
    json::DomObject image;
    std::string url;
    const auto imageMember = json::findMember(object, "image_url");
    // As with a tool call, the member is tested before it is dereferenced, and the URL is read
    // only from an object that get() has filled.
    if (type != "image_url" || !imageMember || imageMember->get_object().get(image) ||
        !json::readString(image, "url", url))
      return malformed("has a part of an unknown kind");
    message.Images.push_back(std::move(url));
  }
  return {};
}

// The member "thinking" of a kept message: its field, text and tokens.
Status readKeptThinking(json::DomElement element, Message& message) {
  json::DomObject object;
  long long tokens = 0;
  if (element.get_object().get(object) || !json::readString(object, "field", message.ReasoningField) ||
      !json::readString(object, "text", message.Reasoning) || !json::readInt64(object, "tokens", tokens))
    return malformed("has thinking that cannot be read");
  message.ReasoningTokens = tokens;
  const std::string_view field = message.ReasoningField;
  // An empty field name passes; any other must equal one of the three known constants.
  if (!field.empty() && field != thinkingInReasoningContent && field != thinkingInReasoning && field != thinkingInline)
    return malformed("has thinking in the unknown field " + message.ReasoningField);
  return {};
}

}  // namespace

Result<Message> readMessage(json::DomElement element) {
  json::DomObject object;
  if (element.get_object().get(object)) return malformed("is not an object");
  Message message;
  if (!json::readString(object, "role", message.Role) ||
      !json::readString(object, "tool_call_id", message.ToolCallID) || !json::readString(object, "name", message.Name))
    return malformed("has a member of the wrong kind");

  if (const auto content = json::findMember(object, "content")) {
    simdjson::dom::array parts;
    // The negation means success: an array goes to readContentParts, and whatever else the member
    // holds is tried as text.
    if (!content->get_array().get(parts)) {
      if (auto read = readContentParts(parts, message); !read) return read.error();
    } else if (!json::readString(object, "content", message.Content)) {
      return malformed("has content that is neither text nor parts");
    }
  }
  if (const auto calls = json::findMember(object, "tool_calls")) {
    simdjson::dom::array array;
    if (calls->get_array().get(array)) return malformed("has tool calls that are not a list");
    for (json::DomElement callElement : array) {
      auto call = readToolCall(callElement);
      // One unreadable call fails the whole message; the calls already read are dropped with it.
      if (!call) return call.error();
      message.ToolCalls.push_back(std::move(*call));
    }
  }
  if (const auto thinking = json::findMember(object, "thinking")) {
    if (auto read = readKeptThinking(*thinking, message); !read) return read.error();
  }
  return message;
}

}  // namespace tolvo
