// What a text from a server is: a response to one of this program's
// requests, a request to answer, a notification, or nothing to act on.
#include "mcp/json_rpc.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tolvo::mcp {
namespace {

using shape = incomingMessage::kind;

// Checks both directions of the JSON-RPC layer: readMessage sorts a received text into one shape
// and takes out its parts, and the text builders produce what is sent. Texts that fit no shape
// come back as invalid with a fault in words, not as an exception. Built texts are compared byte
// for byte, so the order of their keys counts too.
TEST(McpMessages, EachTextIsReadAsItsOneShape) {
  // Only a response fills the numeric id, because this program numbers its own requests. A server
  // may use a string as its id, so a request leaves this field empty.
  const struct {
    std::string text;
    shape expected;
    std::optional<std::int64_t> id = std::nullopt;
    std::string method = "";
  } cases[] = {
      {R"({"jsonrpc":"2.0","id":3,"result":{"a":1}})", shape::response, 3},
      {R"({"jsonrpc":"2.0","id":4,"error":{"code":-1,"message":"no"}})", shape::response, 4},
      {R"({"jsonrpc":"2.0","id":5,"method":"ping"})", shape::request, std::nullopt, "ping"},
      {R"({"jsonrpc":"2.0","id":"x","method":"roots/list"})", shape::request, std::nullopt, "roots/list"},
      {R"({"jsonrpc":"2.0","method":"notifications/progress"})", shape::notification, std::nullopt,
       "notifications/progress"},
      // A null id is no id: a notification, never a request to answer.
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", shape::notification, std::nullopt, "ping"},
      {R"({"jsonrpc":"2.0","id":null,"result":{}})", shape::invalid},
      {R"({"jsonrpc":"2.0","id":"3","result":{}})", shape::invalid},
      {R"({"jsonrpc":"2.0","id":3.5,"result":{}})", shape::invalid},
      {R"({"jsonrpc":"2.0","result":{}})", shape::invalid},
      {R"({"jsonrpc":"2.0","id":3})", shape::invalid},
      {R"({"jsonrpc":"2.0","id":3,"method":7})", shape::invalid},
      {R"([{"jsonrpc":"2.0","id":3,"result":{}}])", shape::invalid},
      {"not JSON", shape::invalid},
      {"", shape::invalid},
  };
  simdjson::dom::parser parser;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const incomingMessage message = readMessage(parser, c.text);
    EXPECT_EQ(message.shape, c.expected);
    // For an invalid text, only the shape and the fault are checked; its other fields are left
    // open.
    if (c.expected != shape::invalid) {
      EXPECT_EQ(message.id, c.id);
      EXPECT_EQ(message.method, c.method);
    }
    EXPECT_EQ(message.fault.empty(), c.expected != shape::invalid) << message.fault;
  }
}

TEST(McpMessages, TheirPartsAreKeptAsSent) {
  simdjson::dom::parser parser;
  const incomingMessage request = readMessage(parser, R"({"id": "a b", "method":"ping", "params": {"x": [1, 2]}})");
  // The id stays raw JSON with its quotes, so it can go back in the answer unchanged, whether text
  // or number.
  EXPECT_EQ(request.idJson, R"("a b")");
  EXPECT_EQ(request.paramsJson, R"({"x":[1,2]})");
  // Missing params read as an empty object, so a reader of them has JSON to parse either way.
  EXPECT_EQ(readMessage(parser, R"({"id":1,"method":"ping"})").paramsJson, "{}");

  const incomingMessage failed = readMessage(parser, R"({"id":9,"error":{"code":-32601,"message":"unknown"}})");
  EXPECT_EQ(failed.errorMessage, "unknown");
  EXPECT_EQ(failed.errorCode, -32601);
  EXPECT_EQ(readMessage(parser, R"({"id":9,"error":{}})").errorMessage, "no message");
  const incomingMessage answered = readMessage(parser, R"({"id":9,"result":{"b" : true}})");
  // An absent error message is what marks success, which is why an error without one gets "no
  // message" above.
  EXPECT_FALSE(answered.errorMessage);
  EXPECT_EQ(answered.resultJson, R"({"b":true})");
}

TEST(McpMessages, TheTextsSentAreJsonRpc) {
  // Empty params are written as {}, not left as a gap that would break the JSON.
  EXPECT_EQ(requestText(12, "tools/list", ""), R"({"id":12,"jsonrpc":"2.0","method":"tools/list","params":{}})");
  EXPECT_EQ(notificationText("notifications/initialized", "{}"),
            R"({"jsonrpc":"2.0","method":"notifications/initialized","params":{}})");
  EXPECT_EQ(resultText("\"s\"", "{}"), R"({"id":"s","jsonrpc":"2.0","result":{}})");
  // The id is pasted as JSON: "4" gives a number here, while the quoted "s" above gives a string.
  // Angle brackets in the message are escaped.
  EXPECT_EQ(errorText("4", methodNotFound, "no <such>"),
            R"({"id":4,"jsonrpc":"2.0","error":{"code":-32601,"message":"no \u003csuch\u003e"}})");
}

}  // namespace
}  // namespace tolvo::mcp
