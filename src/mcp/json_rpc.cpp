/*
 * Builds the outgoing JSON-RPC texts through one shared envelope function and sorts an incoming
 * text into a request, a notification, a response or an invalid message. Replies are matched by
 * the integer ids that requestText writes, so a reply with another kind of id is refused. Nothing
 * here keeps state between calls except the caller's parser.
 */
#include "mcp/json_rpc.h"

#include "util/json_writer.h"

namespace tolvo::mcp {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// An empty idJson, method or memberName leaves its member out, which lets one function make all
// four kinds of message. With id "7", method "ping" and empty params it writes
// {"id":7,"jsonrpc":"2.0","method":"ping","params":{}}. The two Json arguments go in raw, so they
// must already be complete JSON.
std::string envelope(std::string_view idJson, std::string_view method, std::string_view memberName,
                     std::string_view memberJson) {
  std::string out;
  json::Writer writer(out);
  writer.beginObject();
  if (!idJson.empty()) writer.key("id").raw(idJson);
  writer.key("jsonrpc").string("2.0");
  if (!method.empty()) writer.key("method").string(method);
  if (!memberName.empty()) writer.key(memberName).raw(memberJson.empty() ? "{}" : memberJson);
  writer.endObject();
  return out;
}

std::string minified(element value) { return simdjson::minify(value); }

}  // namespace

std::string requestText(std::int64_t id, std::string_view method, std::string_view paramsJson) {
  return envelope(std::to_string(id), method, "params", paramsJson);
}

std::string notificationText(std::string_view method, std::string_view paramsJson) {
  return envelope("", method, "params", paramsJson);
}

std::string resultText(std::string_view idJson, std::string_view resultJson) {
  return envelope(idJson, "", "result", resultJson);
}

std::string errorText(std::string_view idJson, int code, std::string_view message) {
  std::string error;
  json::Writer(error).beginObject().key("code").integer(code).key("message").string(message).endObject();
  return envelope(idJson, "", "error", error);
}

// The shape starts as invalid, so an early return needs only a fault. Every value is copied into
// strings before returning, because the parser's next parse overwrites the document that the
// elements point into.
incomingMessage readMessage(simdjson::dom::parser& parser, std::string_view text) {
  incomingMessage message;
  element root;
  if (parser.parse(text.data(), text.size(), true).get(root) != simdjson::SUCCESS) {
    message.fault = "a line that is not JSON";
    return message;
  }
  simdjson::dom::object object;
  if (root.get_object().get(object) != simdjson::SUCCESS) {
    message.fault = "a message that is not an object";
    return message;
  }
  element id, method, params, result, error;
  // A null id counts as no id: {"id":null,"method":"x"} becomes a notification.
  const bool hasId = object["id"].get(id) == simdjson::SUCCESS && !id.is_null();
  const bool hasMethod = object["method"].get(method) == simdjson::SUCCESS;
  if (hasMethod) {
    std::string_view name;
    if (method.get_string().get(name) != simdjson::SUCCESS) {
      message.fault = "a method that is not a string";
      return message;
    }
    message.method = std::string(name);
    message.paramsJson = object["params"].get(params) == simdjson::SUCCESS ? minified(params) : "{}";
    if (hasId) {
      message.shape = incomingMessage::kind::request;
      message.idJson = minified(id);
    } else {
      message.shape = incomingMessage::kind::notification;
    }
    return message;
  }
  std::int64_t number = 0;
  // The string "7" and the number 7.5 both fail here, since neither is an integer.
  if (!hasId || id.get_int64().get(number) != simdjson::SUCCESS) {
    message.fault = "a reply without an id of this program";
    return message;
  }
  message.id = number;
  if (object["result"].get(result) == simdjson::SUCCESS) {
    message.shape = incomingMessage::kind::response;
    message.resultJson = minified(result);
  } else if (object["error"].get(error) == simdjson::SUCCESS) {
    message.shape = incomingMessage::kind::response;
    const auto said = error["message"].get_string();
    // An error that is not an object also ends here as "no message". A set errorMessage is what
    // marks a response as failed; errorCode stays 0 without an integer code.
    message.errorMessage = said.error() ? "no message" : std::string(said.value_unsafe().substr(0, 1000));
    if (const auto code = error["code"].get_int64(); !code.error()) message.errorCode = code.value_unsafe();
  } else {
    message.fault = "a reply with neither a result nor an error";
  }
  return message;
}

}  // namespace tolvo::mcp
