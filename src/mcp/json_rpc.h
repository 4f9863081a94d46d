#pragma once
// JSON-RPC 2.0 as the protocol uses it: the texts this program sends, and
// what a text from a server is. Reading never trusts the server: anything
// that is not one of the three shapes is `invalid`, with the reason.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <simdjson.h>

namespace tolvo::mcp {

std::string requestText(std::int64_t id, std::string_view method, std::string_view paramsJson);
std::string notificationText(std::string_view method, std::string_view paramsJson);
// Answers to a server's request; `idJson` is its id exactly as sent.
std::string resultText(std::string_view idJson, std::string_view resultJson);
std::string errorText(std::string_view idJson, int code, std::string_view message);

// The codes this program answers with.
inline constexpr int methodNotFound = -32601;

struct incomingMessage {
  enum class kind { response, request, notification, invalid };
  kind shape = kind::invalid;
  // A response: the id when it is an integer (the only ids this program
  // sends); the result's JSON text, or the error's code and message.
  std::optional<std::int64_t> id;
  std::string resultJson;
  std::optional<std::string> errorMessage;
  std::int64_t errorCode = 0;
  // A request or notification: the method; a request's id as written; the
  // params' JSON text ("{}" when absent).
  std::string method;
  std::string idJson;
  std::string paramsJson;
  // Why a message is invalid.
  std::string fault;
};

// Reads one message text with a parser the caller keeps.
incomingMessage readMessage(simdjson::dom::parser& parser, std::string_view text);

}  // namespace tolvo::mcp
