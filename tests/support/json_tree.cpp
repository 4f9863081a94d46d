/*
 * Turns JSON text into a tree the tests can keep, and digs the chat messages out of requests a
 * mock service received. Text is parsed by simdjson and copied node by node into values of the
 * program's own type, so nothing returned depends on the parser. The message helpers build on
 * that: pick the chat request by number, parse its body, take its "messages", and optionally strip
 * the session context from the first user message.
 */
#include "support/json_tree.h"

#include <gtest/gtest.h>

#include "support/mock_service.h"
#include "util/json_reader.h"
#include "util/json_writer.h"

namespace tolvo::test {
namespace {

// Recurses through arrays and objects and copies keys and strings, because simdjson's views die
// with the parser. Integers become doubles, so those beyond 2^53 can lose their last digits.
json::Value convert(json::DomElement element) {
  using json::Value;
  using simdjson::dom::element_type;
  switch (element.type()) {
    case element_type::OBJECT: {
      std::vector<Value::Member> members;
      for (auto field : json::DomObject(element)) members.emplace_back(std::string(field.key), convert(field.value));
      return Value::makeObject(std::move(members));
    }
    case element_type::ARRAY: {
      std::vector<Value> items;
      for (auto item : simdjson::dom::array(element)) items.push_back(convert(item));
      return Value::makeArray(std::move(items));
    }
    case element_type::STRING: return Value::makeString(std::string(std::string_view(element)));
    case element_type::INT64: return Value::makeNumber(static_cast<double>(int64_t(element)));
    case element_type::UINT64: return Value::makeNumber(static_cast<double>(uint64_t(element)));
    case element_type::DOUBLE: return Value::makeNumber(double(element));
    case element_type::BOOL: return Value::makeBool(bool(element));
    case element_type::NULL_VALUE: break;
  }
  return Value();
}

}  // namespace

std::string quotedJson(std::string_view text) { return json::toJson(json::Value::makeString(std::string(text))); }

json::Value parseJson(std::string_view text) {
  simdjson::dom::parser parser;
  const auto document = json::parseDocument(parser, text);
  EXPECT_TRUE(document.ok()) << text;
  // The copy has to be finished here: `parser` owns the memory behind the document and is
  // destroyed on return.
  return document.ok() ? convert(*document) : json::Value();
}

const json::Value* member(const json::Value& object, std::string_view name) {
  for (const auto& [key, value] : object.members())
    if (key == name) return value.isNull() ? nullptr : &value;
  return nullptr;
}

std::vector<json::Value> chatMessagesAsSent(const mockService& service, std::size_t index) {
  std::vector<receivedRequest> chats;
  for (auto& request : service.requests())
    if (request.path.ends_with("/chat/completions")) chats.push_back(request);
  // The index counts chat requests alone, so requests to other paths in between do not shift it.
  if (index >= chats.size()) return {};
  const json::Value body = parseJson(chats[index].body);
  const json::Value* messages = member(body, "messages");
  return messages ? messages->items() : std::vector<json::Value>{};
}

std::string_view sessionContextOf(std::string_view content) {
  constexpr std::string_view start = "<session-context>\n";
  constexpr std::string_view end = "</session-context>\n\n";
  if (!content.starts_with(start)) return {};
  const std::size_t at = content.find(end);
  return at == std::string_view::npos ? std::string_view() : content.substr(0, at + end.size());
}

std::vector<json::Value> chatMessages(const mockService& service, std::size_t index) {
  std::vector<json::Value> messages = chatMessagesAsSent(service, index);
  for (json::Value& message : messages) {
    const json::Value* role = member(message, "role");
    // Only the first user message is treated, as the loop ends after it even when its content is
    // not a string and stays as it was.
    if (!role || role->asString() != "user") continue;
    std::vector<json::Value::Member> members = message.members();
    for (auto& [name, value] : members)
      if (name == "content" && value.kind() == json::Value::Kind::String)
        value = json::Value::makeString(value.asString().substr(sessionContextOf(value.asString()).size()));
    message = json::Value::makeObject(std::move(members));
    break;
  }
  return messages;
}

}  // namespace tolvo::test
