// The protocol client and the tool list over a transport of the test's own
// that answers on the sending task: what the client sends, byte for byte,
// and where its reading of the answers stops.
#include "mcp/client.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <functional>
#include <string>
#include <vector>

#include "mcp/tool_list.h"
#include "support/json_tree.h"

namespace tolvo::mcp {
namespace {

using namespace std::chrono_literals;

// A server that answers every request at once: `answer` turns a method and
// its params into the result's JSON; `before` gives the messages the server
// sends ahead of that answer (its own requests, say).
class answeringTransport final : public transport {
 public:
  // Must be set before any request other than initialize is sent, since calling an empty
  // std::function throws. The initialize request never reaches it.
  std::function<std::string(const std::string& method, const std::string& params)> answer;
  // May stay empty; send() checks before calling it.
  std::function<std::vector<std::string>(const std::string& method)> before;
  std::vector<std::string> sent;  // every message the client sent, as sent

  // The sink is kept because send() delivers every answer through it, so a request can be answered
  // only after this has run.
  Status start(transportSink sink) override {
    sink_ = std::move(sink);
    return {};
  }
  // The answer goes to the sink before this returns, so the client gets it while still inside its
  // own send. A message from `before` can make the client send again, which nests a second call in
  // the first. Everything is recorded before it is parsed, so `sent` also holds notifications and
  // the client's answers.
  Status send(std::string_view message) override {
    sent.emplace_back(message);
    simdjson::dom::element root;
    if (parser_.parse(std::string(message)).get(root) != simdjson::SUCCESS) return {};
    std::string_view method;
    std::int64_t id = 0;
    if (root["method"].get_string().get(method) != simdjson::SUCCESS ||
        root["id"].get_int64().get(id) != simdjson::SUCCESS)
      return {};  // a notification or an answer to the server
    // The method and params are copied out before the sink is called: a nested send parses with
    // the same parser, which invalidates `root` and the view in `method`. After that point only
    // these copies and `id` are used.
    const std::string name(method);
    const std::string params = root["params"].error() ? "{}" : simdjson::minify(root["params"].value_unsafe());
    if (before)
      for (const std::string& first : before(name)) sink_.onMessage(first);
    // The handshake is answered here, so the tests' own `answer` functions deal only with the
    // requests they are about.
    const std::string result = name == "initialize" ? R"({"protocolVersion":"2025-06-18"})" : answer(name, params);
    sink_.onMessage(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":)" + result + "}");
    return {};
  }
  void setProtocolVersion(std::string_view) override {}
  void close() override {}
  std::string_view kind() const override { return "test"; }

  // The messages sent with this method, parsed.
  std::vector<json::Value> sentWith(std::string_view method) const {
    // Each recorded text is parsed afresh on every call. Messages without a method, such as the
    // client's answers to the server, are passed over.
    std::vector<json::Value> found;
    for (const std::string& text : sent) {
      const json::Value message = test::parseJson(text);
      if (const json::Value* name = test::member(message, "method"); name && name->asString() == method)
        found.push_back(message);
    }
    return found;
  }

 private:
  transportSink sink_;
  simdjson::dom::parser parser_;
};

struct connectedClient {
  // Valid only as long as `connection` lives, so a test keeps the whole struct while it reads what
  // was sent.
  answeringTransport* server;  // owned by the client
  std::unique_ptr<client> connection;
};

// Both functions are set and the plain pointer is taken before the client receives the transport,
// because `link` is empty after the move. The handshake goes through the same transport, so tests
// look for messages by method or at the last one rather than by position from the start.
connectedClient connectTo(std::function<std::string(const std::string&, const std::string&)> answer,
                          std::function<std::vector<std::string>(const std::string&)> before = {}) {
  auto link = std::make_unique<answeringTransport>();
  link->answer = std::move(answer);
  link->before = std::move(before);
  answeringTransport* server = link.get();
  auto connection = std::make_unique<client>(std::move(link), clientHooks{});
  const Status connected = connection->connect({5s, cancelContext()});
  EXPECT_TRUE(connected) << connected.error().message;
  return {server, std::move(connection)};
}

// The token has to be added with a comma after existing members and without one in an empty
// object, whatever the blanks, and empty params count as an empty object. For {"name":"echo"} the
// result has two members, name and _meta.
TEST(McpClient, AProgressTokenJoinsAnyParamsAsValidJson) {
  const struct {
    std::string params;
    std::vector<std::string> keptMembers;
  } cases[] = {
      {"{}", {}},
      {"", {}},
      {" { \n} ", {}},
      {R"({"name":"echo"})", {"name"}},
      {R"( { "name" : "echo", "arguments" : {} } )", {"name", "arguments"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("params [" + c.params + "]");
    auto live = connectTo([](const std::string&, const std::string&) { return "{}"; });
    // The third member, the progress listener, is what makes the client add a token; the next test
    // leaves it out and the params stay untouched.
    requestLimits limits{5s, cancelContext(), [](const progressNote&) {}};
    ASSERT_TRUE(live.connection->request("tools/call", c.params, limits));
    const auto calls = live.server->sentWith("tools/call");
    ASSERT_EQ(calls.size(), 1u) << live.server->sent.back();
    const json::Value* params = test::member(calls[0], "params");
    ASSERT_TRUE(params && params->isObject()) << live.server->sent.back();
    const json::Value* meta = test::member(*params, "_meta");
    ASSERT_TRUE(meta) << live.server->sent.back();
    // The token is the request's own id, as a number.
    EXPECT_EQ(test::member(*meta, "progressToken")->asNumber(), test::member(calls[0], "id")->asNumber());
    for (const std::string& name : c.keptMembers) EXPECT_TRUE(test::member(*params, name)) << name;
    // One more than the kept members, for _meta: nothing else may be added or lost.
    EXPECT_EQ(params->members().size(), c.keptMembers.size() + 1);
  }
}

TEST(McpClient, WithoutAProgressListenerTheParamsGoAsGiven) {
  auto live = connectTo([](const std::string&, const std::string&) { return "{}"; });
  ASSERT_TRUE(live.connection->request("tools/call", R"({"name":"echo"})", {5s, cancelContext()}));
  EXPECT_NE(live.server->sent.back().find(R"("params":{"name":"echo"})"), std::string::npos)
      << live.server->sent.back();
}

// A server's request is answered with its own id; a message with a method
// and a null id is a notification, and nothing answers it.
TEST(McpClient, OnlyARequestWithAnIdIsAnswered) {
  const struct {
    std::string serverSends;
    std::string answeredId;  // empty: no answer at all
  } cases[] = {
      {R"({"jsonrpc":"2.0","id":7,"method":"ping"})", "7"},
      {R"({"jsonrpc":"2.0","id":"seven","method":"ping"})", "\"seven\""},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", ""},
      {R"({"jsonrpc":"2.0","method":"ping"})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serverSends);
    // The server's message is sent only ahead of the tools/list answer, so the handshake in
    // connectTo() runs undisturbed.
    auto live = connectTo([](const std::string&, const std::string&) { return "{}"; },
                          [&](const std::string& method) {
                            return method == "tools/list" ? std::vector<std::string>{c.serverSends}
                                                          : std::vector<std::string>{};
                          });
    ASSERT_TRUE(live.connection->request("tools/list", "{}", {5s, cancelContext()}));
    std::vector<std::string> answers;
    // The client's requests carry no "result" member, so this picks out just its answers to the
    // server.
    for (const std::string& text : live.server->sent)
      if (text.find("\"result\"") != std::string::npos) answers.push_back(text);
    if (c.answeredId.empty()) {
      // The streamed part is evaluated only when the check fails, and then there is a first answer
      // to show.
      EXPECT_TRUE(answers.empty()) << answers.front();
    } else {
      ASSERT_EQ(answers.size(), 1u);
      // The id returns in the type it came in: 7 as a number, "seven" with its quotes. The whole
      // text is compared, so the order of the members counts too.
      EXPECT_EQ(answers[0], R"({"id":)" + c.answeredId + R"(,"jsonrpc":"2.0","result":{}})");
    }
  }
}

// The name is put in unescaped, so it must hold no quotes or backslashes.
std::string toolEntry(const std::string& name) {
  return R"({"name":")" + name + R"(","inputSchema":{"type":"object"}})";
}

// The pages the client asked for: each request's cursor, "" for none.
std::vector<std::string> cursorsAsked(const answeringTransport& server) {
  std::vector<std::string> cursors;
  for (const json::Value& request : server.sentWith("tools/list")) {
    // A request without a cursor and one with an empty cursor both read as "" here. The params
    // member itself must be present, as its pointer is used unchecked.
    const json::Value* cursor = test::member(*test::member(request, "params"), "cursor");
    cursors.push_back(cursor ? cursor->asString() : "");
  }
  return cursors;
}

// Only a non-empty string leads to a second request, and it is sent back as given. A missing,
// empty, null or numeric cursor ends the list after one page without an error.
TEST(McpToolList, TheNextCursorDecidesWhetherAnotherPageIsAskedFor) {
  const struct {
    const char* name;
    std::string firstPageEnd;  // what follows the first page's tools
    std::vector<std::string> cursors;
    std::size_t tools;
  } cases[] = {
      {"no cursor", "", {""}, 1},
      {"an empty cursor", R"(,"nextCursor":"")", {""}, 1},
      {"a null cursor", R"(,"nextCursor":null)", {""}, 1},
      {"a cursor that is no string", R"(,"nextCursor":2)", {""}, 1},
      {"a cursor", R"(,"nextCursor":"page 2")", {"", "page 2"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto live = connectTo([&](const std::string&, const std::string& params) -> std::string {
      // The first page is known by the absence of a cursor in the params; any request with one
      // gets the second page, which names no further cursor.
      if (params.find("cursor") == std::string::npos)
        return R"({"tools":[)" + toolEntry("first") + "]" + c.firstPageEnd + "}";
      return R"({"tools":[)" + toolEntry("second") + "]}";
    });
    const auto tools = listTools(*live.connection, {5s, cancelContext()});
    ASSERT_TRUE(tools) << tools.error().message;
    EXPECT_EQ(tools->size(), c.tools);
    EXPECT_EQ(cursorsAsked(*live.server), c.cursors);
  }
}

TEST(McpToolList, PagesAndToolsStopAtTheirLimits) {
  // A server whose every page says there is another.
  auto endless = connectTo([](const std::string&, const std::string&) {
    // One tool a page makes the number of tools equal the number of pages read. All share the name
    // "t", so the list keeps tools of the same name.
    return R"({"tools":[)" + toolEntry("t") + R"(],"nextCursor":"more"})";
  });
  const auto paged = listTools(*endless.connection, {5s, cancelContext()});
  ASSERT_TRUE(paged);
  EXPECT_EQ(paged->size(), static_cast<std::size_t>(maxToolPages));
  EXPECT_EQ(cursorsAsked(*endless.server).size(), static_cast<std::size_t>(maxToolPages));

  // All tools come on one page here, so the page limit plays no part and only the tool limit can
  // shorten the list.
  for (const std::size_t offered : {maxToolsPerServer - 1, maxToolsPerServer, maxToolsPerServer + 1}) {
    SCOPED_TRACE(offered);
    auto many = connectTo([&](const std::string&, const std::string&) {
      std::string page = R"({"tools":[)";
      for (std::size_t i = 0; i < offered; ++i) page += (i > 0 ? "," : "") + toolEntry("t" + std::to_string(i));
      return page + "]}";
    });
    const auto tools = listTools(*many.connection, {5s, cancelContext()});
    ASSERT_TRUE(tools);
    EXPECT_EQ(tools->size(), std::min(offered, maxToolsPerServer));
  }
}

// The two limits act differently: an overlong description is cut to the limit, while a tool with
// an overlong schema stays in the list with its fault filled in.
TEST(McpToolList, DescriptionsAreCutAndSchemasRefusedJustBeyondTheirLimits) {
  // {"type":"object","description":"xxx…"} of exactly `bytes` bytes.
  const auto schemaOf = [](std::size_t bytes) {
    // The shell is 34 bytes, so asking for 100 bytes adds 66 times "x". A size below the shell's
    // would wrap around in the unsigned subtraction.
    const std::string shell = R"({"type":"object","description":""})";
    return R"({"type":"object","description":")" + std::string(bytes - shell.size(), 'x') + R"("})";
  };
  const struct {
    std::size_t descriptionBytes, schemaBytes;
    std::size_t keptDescription;
    bool offered;
  } cases[] = {
      {maxDescriptionBytes - 1, maxSchemaBytes - 1, maxDescriptionBytes - 1, true},
      {maxDescriptionBytes, maxSchemaBytes, maxDescriptionBytes, true},
      {maxDescriptionBytes + 1, maxSchemaBytes + 1, maxDescriptionBytes, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.schemaBytes);
    auto live = connectTo([&](const std::string&, const std::string&) {
      return R"({"tools":[{"name":"t","description":")" + std::string(c.descriptionBytes, 'd') + R"(","inputSchema":)" +
             schemaOf(c.schemaBytes) + "}]}";
    });
    const auto tools = listTools(*live.connection, {5s, cancelContext()});
    ASSERT_TRUE(tools);
    // The tool is counted even in the row whose schema is too large; only its fault tells it
    // apart.
    ASSERT_EQ(tools->size(), 1u);
    EXPECT_EQ(tools->front().description.size(), c.keptDescription);
    EXPECT_EQ(tools->front().fault.empty(), c.offered) << tools->front().fault;
  }
}

}  // namespace
}  // namespace tolvo::mcp
