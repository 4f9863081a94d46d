// The Streamable HTTP transport under the protocol client, against a server
// of the tests' own on 127.0.0.1 that insists on its sessions and misbehaves
// on purpose.
#include "mcp/http_transport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "mcp/client.h"
#include "support/streamable_server.h"
#include "util/strings.h"

namespace tolvo::mcp {
namespace {

using namespace std::chrono_literals;

// Runs the protocol client over the real HTTP transport against a server in the same process, and
// judges both ends: what the client returned or reported, and which requests the server recorded.
// Most tests turn the server's address into settings, build a client from them, connect, make a
// call and then read the server's record. Connecting comes first because the handshake opens the
// session that later requests must name. The tool name in a call picks how the server behaves,
// while its options set faults that hold for the whole connection. Where hooks report events, a
// mutex guards what they write.
constexpr std::string_view secret = "Bearer sekrit-token-4711";

serverSettings settingsFor(const test::streamableServer& server) {
  serverSettings settings;
  settings.name = "web";
  settings.url = server.url();
  settings.headers = {{"Authorization", std::string(secret)}};
  return settings;
}

// The 30 seconds are a ceiling for a call that hangs, not a wait: a call that is answered returns
// as soon as its answer is in.
requestLimits patient(cancelContext stop = cancelContext()) { return {30s, std::move(stop)}; }

// A refused transport is noted with ADD_FAILURE, since a fatal assertion cannot be used in a
// function that returns a value. The caller then gets null. The client takes over the link, and
// the hooks are moved into it.
std::unique_ptr<client> clientFor(const serverSettings& settings, clientHooks hooks = {}) {
  auto link = httpTransport(settings);
  if (!link) ADD_FAILURE() << link.error().message;
  return link ? std::make_unique<client>(std::move(*link), std::move(hooks)) : nullptr;
}

// Both parts are pasted in unescaped, so the arguments must already be JSON and the tool name must
// need no escaping. callParams("hang") gives {"name":"hang","arguments":{}}.
std::string callParams(std::string_view tool, std::string_view arguments = "{}") {
  return R"({"name":")" + std::string(tool) + R"(","arguments":)" + std::string(arguments) + "}";
}

// Compares the method named in the JSON-RPC body, such as "tools/call", not the HTTP verb, which
// is in the request's own method field.
bool hasMethod(const std::vector<test::receivedRequest>& requests, std::string_view method) {
  return std::any_of(requests.begin(), requests.end(), [&](const auto& r) { return test::methodOf(r) == method; });
}

TEST(HttpTransport, KeepsTheSessionSendsTheHeadersAndDeletesTheSessionInEitherAnswerShape) {
  for (const bool events : {false, true}) {
    SCOPED_TRACE(events ? "answers as event streams" : "answers as JSON");
    // A new server for each round starts its count of sessions afresh, so "session-1" is right in
    // both.
    test::streamableServer server({.answerWithEvents = events});
    auto connection = clientFor(settingsFor(server));
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->connect(patient()));
    const auto tools = connection->request("tools/list", "{}", patient());
    ASSERT_TRUE(tools) << tools.error().message;
    EXPECT_NE(tools->find("\"echo\""), std::string::npos);
    const auto echoed = connection->request("tools/call", callParams("echo", R"({"message":"hi there"})"), patient());
    ASSERT_TRUE(echoed) << echoed.error().message;
    EXPECT_NE(echoed->find("hi there"), std::string::npos);
    // The server refuses its own stream (405); the client asks for it once.
    ASSERT_TRUE(server.waitUntil([](const auto& requests) {
      return std::any_of(requests.begin(), requests.end(), [](const auto& r) { return r.method == "GET"; });
    }));
    // Closing before the record is read is what puts the DELETE in it.
    connection->close();
    EXPECT_EQ(connection->skippedMessages(), 0u);

    const auto requests = server.requests();
    // The six are initialize, the initialized notification, tools/list, tools/call, the GET for
    // the server's stream and the closing DELETE.
    ASSERT_GE(requests.size(), 6u);
    const auto& opening = requests.front();
    EXPECT_EQ(test::methodOf(opening), "initialize");
    // The session id and the revision are settled by the answer to initialize, so the request that
    // asks for them can carry neither.
    EXPECT_EQ(opening.header("Mcp-Session-Id"), "");
    EXPECT_EQ(opening.header("MCP-Protocol-Version"), "");
    for (const auto& request : requests) {
      SCOPED_TRACE(request.method + " " + test::methodOf(request));
      EXPECT_EQ(request.header("Authorization"), secret);
      if (request.method == "POST") {
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_NE(request.header("Accept").find("application/json"), std::string::npos);
        EXPECT_NE(request.header("Accept").find("text/event-stream"), std::string::npos);
      }
      // Compares addresses, which works because the loop takes its elements by reference. With a
      // copy the opening request would not be recognised and would fail the two checks below.
      if (&request == &opening) continue;
      EXPECT_EQ(request.header("Mcp-Session-Id"), "session-1");
      EXPECT_EQ(request.header("MCP-Protocol-Version"), supportedRevisions[0]);
    }
    EXPECT_EQ(requests.back().method, "DELETE");
  }
}

// Headers this transport sets itself are never taken from the settings,
// whatever their letter case: a configured session id would put the calls
// in another session, a configured revision or type would misname them.
TEST(HttpTransport, ConfiguredHeadersNeverStandInForItsOwn) {
  test::streamableServer server;
  serverSettings settings = settingsFor(server);
  // The session id comes in three spellings, so a filter that knows just one or two of them lets
  // another through. X-Kept is the control: dropping all configured headers would fail too.
  settings.headers.insert(settings.headers.end(), {{"Mcp-Session-Id", "forged-1"},
                                                   {"mcp-session-id", "forged-2"},
                                                   {"MCP-SESSION-ID", "forged-3"},
                                                   {"mcp-protocol-version", "1999-01-01"},
                                                   {"Content-Type", "text/plain"},
                                                   {"ACCEPT", "text/plain"},
                                                   {"X-Kept", "yes"}});
  auto connection = clientFor(settings);
  ASSERT_TRUE(connection->connect(patient()));
  ASSERT_TRUE(connection->request("tools/list", "{}", patient()));
  connection->close();
  const auto requests = server.requests();
  ASSERT_GE(requests.size(), 3u);
  for (const auto& request : requests) {
    SCOPED_TRACE(request.method + " " + test::methodOf(request));
    // Gathers all values sent under one name, whatever its case. A configured value sent beside
    // the transport's own shows up as a second entry, which looking up a single header could hide.
    std::map<std::string, std::vector<std::string>> sent;
    for (const auto& [name, value] : request.headers) sent[toLower(name)].push_back(value);
    const bool opening = &request == &requests.front();
    // Indexing the map with a name that was not sent adds an empty list, so an absent header
    // equals the empty vector expected of the opening request.
    EXPECT_EQ(sent["mcp-session-id"], opening ? std::vector<std::string>{} : std::vector<std::string>{"session-1"});
    EXPECT_EQ(sent["mcp-protocol-version"],
              opening ? std::vector<std::string>{} : std::vector<std::string>{std::string(supportedRevisions[0])});
    EXPECT_EQ(sent["x-kept"], std::vector<std::string>{"yes"});
    if (request.method == "POST") {
      EXPECT_EQ(sent["content-type"], std::vector<std::string>{"application/json"});
      EXPECT_EQ(sent["accept"], std::vector<std::string>{"application/json, text/event-stream"});
    }
  }
}

TEST(HttpTransport, OpensANewSessionWhenTheServerForgotItsOwn) {
  test::streamableServer server;
  auto connection = clientFor(settingsFor(server));
  ASSERT_TRUE(connection->connect(patient()));
  // The client is not told. It finds out from the refusal of its next call, which still names
  // session-1.
  server.forgetSessions();
  const auto echoed = connection->request("tools/call", callParams("echo", R"({"message":"again"})"), patient());
  ASSERT_TRUE(echoed) << echoed.error().message;
  EXPECT_NE(echoed->find("again"), std::string::npos);
  // The replayed handshake's answer went nowhere: the client heard nothing odd.
  EXPECT_EQ(connection->skippedMessages(), 0u);
  EXPECT_FALSE(connection->closed());

  // Kept in order of arrival, so the lists show the order of the recovery as well as the number of
  // attempts.
  std::vector<std::string> calls, handshakes;
  for (const auto& request : server.requests()) {
    const std::string method = test::methodOf(request);
    if (method == "tools/call") calls.push_back(request.header("Mcp-Session-Id"));
    if (method == "initialize") handshakes.push_back(request.header("Mcp-Session-Id"));
  }
  // The same call goes out twice: refused under session-1, then sent again under session-2 once
  // the new handshake is done. The caller sees one answer.
  EXPECT_EQ(calls, (std::vector<std::string>{"session-1", "session-2"}));
  // The second handshake must leave out the forgotten id as well, or it would ask for a new
  // session in the name of the old one.
  EXPECT_EQ(handshakes, (std::vector<std::string>{"", ""}));
}

// A call whose stream never ends is ended by the call's time limit or by a
// stop; either way the server is told, and the stream is closed.
TEST(HttpTransport, AStreamThatNeverEndsEndsWithTheCall) {
  for (const bool byStop : {false, true}) {
    SCOPED_TRACE(byStop ? "stopped" : "time limit");
    test::streamableServer server;
    auto connection = clientFor(settingsFor(server));
    ASSERT_TRUE(connection->connect(patient()));
    cancelContext stop;
    std::thread stopper;
    if (byStop) {
      stopper = std::thread([&] {
        // Stopping only after the call has reached the server makes this a stop of a call under
        // way, not of one still unsent.
        server.waitUntil([](const auto& requests) { return hasMethod(requests, "tools/call"); });
        stop.cancel(stopCause::interrupt);
      });
    }
    // Each round leaves one way to end: with a stop, 600 seconds are too long to matter; without
    // one, the limit runs out after a second.
    const requestLimits limits{byStop ? 600s : 1s, stop};
    const auto answer = connection->request("tools/call", callParams("hang"), limits);
    // Joined before the first fatal assertion, because returning from the test with a joinable
    // thread would end the whole program. In the time limit round no thread was started, so there
    // is nothing to join.
    if (stopper.joinable()) stopper.join();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, byStop ? errorKind::stopped : errorKind::network) << answer.error().message;
    EXPECT_TRUE(server.waitUntil([](const auto& requests) { return hasMethod(requests, "notifications/cancelled"); }));
    EXPECT_TRUE(server.waitForHangsToEnd());
    // Ending one call must not cost the connection: the session stays usable for the next.
    EXPECT_FALSE(connection->closed());
  }
}

TEST(HttpTransport, ProgressArrivesOnTheCallsStream) {
  test::streamableServer server;
  auto connection = clientFor(settingsFor(server));
  ASSERT_TRUE(connection->connect(patient()));
  std::vector<progressNote> notes;
  requestLimits limits = patient();
  limits.onProgress = [&](const progressNote& note) { notes.push_back(note); };
  const auto answer = connection->request("tools/call", callParams("progress"), limits);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_NE(answer->find("progress done"), std::string::npos);
  // Fatal, because back() on an empty vector is undefined.
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes.back().total, 3.0);
}

// A server in JSON mode sends nothing, not even its status, until the call
// is done: that is no failure of the send.
TEST(HttpTransport, AJsonAnswerThatComesAfterALongCallArrives) {
  test::streamableServer server;
  auto connection = clientFor(settingsFor(server));
  ASSERT_TRUE(connection->connect(patient()));
  // The limit is four times the usual 30 seconds, so that the server's delay is not what ends the
  // call.
  const auto answer = connection->request("tools/call", callParams("late"), {120s, cancelContext()});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_NE(answer->find("a late answer"), std::string::npos);
}

// Answers the server gets wrong: each ends in a worded failure or a
// skipped message, promptly, and never with the configured secret.
TEST(HttpTransport, WrongAnswersFailInWords) {
  {
    SCOPED_TRACE("an event larger than any message");
    test::streamableServer server;
    auto connection = clientFor(settingsFor(server));
    ASSERT_TRUE(connection->connect(patient()));
    const auto answer = connection->request("tools/call", callParams("huge"), patient());
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_NE(answer->find("after the huge event"), std::string::npos);
    // The oversized event is dropped and counted once, and reading goes on along the same stream
    // to the answer behind it.
    EXPECT_EQ(connection->skippedMessages(), 1u);
  }
  {
    SCOPED_TRACE("a stream that ends without the answer");
    test::streamableServer server;
    auto connection = clientFor(settingsFor(server));
    ASSERT_TRUE(connection->connect(patient()));
    // With 600 seconds allowed, a prompt failure can only come from noticing that the stream has
    // ended, not from the time limit.
    const auto answer = connection->request("tools/call", callParams("mute"), {600s, cancelContext()});
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().message.find("held no answer"), std::string::npos) << answer.error().message;
  }
  // One way for the server to spoil the handshake, with a fragment the error's text must hold.
  struct refusal {
    const char* name;
    test::streamableOptions options;
    std::string says;
  };
  // The server adds a count to the prefix, so 1,024 letters and "1" make an id of 1,025 bytes.
  // "bad id " fails for its spaces, not for its length.
  const std::vector<refusal> refusals = {
      {"credentials refused", {.refuseWith = 401}, "HTTP 401"},
      {"a session id that is not visible text", {.sessionPrefix = "bad id "}, "session id"},
      {"a session id one byte too long", {.sessionPrefix = std::string(1024, 's')}, "session id"},
  };
  for (const refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    test::streamableServer server(r.options);
    auto connection = clientFor(settingsFor(server));
    const Status connected = connection->connect(patient());
    ASSERT_FALSE(connected);
    EXPECT_NE(connected.error().message.find(r.says), std::string::npos) << connected.error().message;
    EXPECT_EQ(connected.error().message.find("sekrit"), std::string::npos);
  }
}

// The other side of the limit: 1,023 letters and "1" make 1,024 bytes, which must be accepted and
// sent back whole.
TEST(HttpTransport, ASessionIdOfTheLongestLengthIsKept) {
  // The server's ids are the prefix and a count from 1.
  test::streamableServer server({.sessionPrefix = std::string(1023, 's')});
  auto connection = clientFor(settingsFor(server));
  ASSERT_TRUE(connection->connect(patient()));
  ASSERT_TRUE(connection->request("tools/list", "{}", patient()));
  EXPECT_EQ(server.requests().back().header("Mcp-Session-Id"), std::string(1023, 's') + "1");
}

TEST(HttpTransport, AServerThatCannotBeReachedClosesTheConnection) {
  serverSettings settings;
  {
    // The server lives just long enough to give a real address. At the end of the block nothing
    // listens there any more.
    test::streamableServer gone;
    settings = settingsFor(gone);
  }
  // These locals are captured by reference and declared before the connection, so they are
  // destroyed after it and a late hook still finds them.
  std::mutex mu;
  std::string closedFor;
  clientHooks hooks;
  hooks.onClosed = [&](const std::string& reason) {
    std::lock_guard lock(mu);
    closedFor = reason;
  };
  auto connection = clientFor(settings, hooks);
  const Status connected = connection->connect(patient());
  ASSERT_FALSE(connected);
  EXPECT_EQ(connected.error().kind, errorKind::network);
  EXPECT_TRUE(connection->closed());
  std::lock_guard lock(mu);
  EXPECT_NE(closedFor.find("cannot be reached"), std::string::npos) << closedFor;
  EXPECT_EQ(closedFor.find("sekrit"), std::string::npos);
}

// The server's own stream carries its notifications; when it breaks, the
// server is gone and the connection ends.
TEST(HttpTransport, ServerMessagesArriveOnItsOwnStreamAndItsBreakEndsTheConnection) {
  // Held by pointer so that the test can destroy the server while the client is still connected.
  auto server = std::make_unique<test::streamableServer>(test::streamableOptions{.offerListenStream = true});
  std::mutex mu;
  std::condition_variable changed;
  bool toolsChanged = false;
  std::string closedFor;
  clientHooks hooks;
  hooks.onToolsChanged = [&] {
    std::lock_guard lock(mu);
    toolsChanged = true;
    changed.notify_all();
  };
  hooks.onClosed = [&](const std::string& reason) {
    std::lock_guard lock(mu);
    closedFor = reason;
    changed.notify_all();
  };
  auto connection = clientFor(settingsFor(*server), hooks);
  ASSERT_TRUE(connection->connect(patient()));
  server->notifyOnListenStream(R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})");
  std::unique_lock lock(mu);
  // The flag is tested under the lock before any waiting, so a notification that came earlier is
  // not missed and a spurious wake does not count.
  EXPECT_TRUE(changed.wait_for(lock, 30s, [&] { return toolsChanged; }));
  lock.unlock();
  EXPECT_FALSE(connection->closed());

  // Destroyed with the mutex free: onClosed takes it, and a hook blocked there could not report
  // the break.
  server.reset();
  lock.lock();
  EXPECT_TRUE(changed.wait_for(lock, 30s, [&] { return !closedFor.empty(); }));
  EXPECT_NE(closedFor.find("broke"), std::string::npos) << closedFor;
}

// 3,000 pings from a server that keeps each answer's stream open started
// 3,000 tasks: no more exchanges than the bound are under way at once, and
// an answer past it is refused at once instead of starting one more.
TEST(HttpTransport, AServerFloodingRequestsGetsNoMoreExchangesThanTheBound) {
  auto server =
      std::make_unique<test::streamableServer>(test::streamableOptions{.offerListenStream = true, .holdAnswers = true});
  std::mutex mu;
  std::condition_variable changed;
  bool toolsChanged = false;
  clientHooks hooks;
  hooks.onToolsChanged = [&] {
    std::lock_guard lock(mu);
    toolsChanged = true;
    changed.notify_all();
  };
  auto connection = clientFor(settingsFor(*server), hooks);
  ASSERT_TRUE(connection->connect(patient()));
  // Well above the bound of 32, so that most of the answers have to be refused.
  constexpr int pings = 80;
  for (int id = 1; id <= pings; ++id)
    server->notifyOnListenStream(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping"})");
  // Messages are taken in order: once this one is in, every ping was answered or refused.
  server->notifyOnListenStream(R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})");
  std::unique_lock lock(mu);
  ASSERT_TRUE(changed.wait_for(lock, 60s, [&] { return toolsChanged; }));
  lock.unlock();
  std::size_t answers = 0;
  // An answer to a ping is a POST whose body names no method, which sets it apart from the
  // handshake and its notification.
  for (const auto& request : server->requests())
    if (request.method == "POST" && test::methodOf(request).empty()) ++answers;
  EXPECT_LE(answers, 32u);
  EXPECT_GE(answers, 30u) << "answers are sent while there is room";
  // The client goes first, while the server is still up, so its held exchanges end from its own
  // side.
  connection.reset();
  server.reset();
}

// The server's own stream, ended by the server with nothing on it, is
// opened again three times in a row, and then left closed.
TEST(HttpTransport, AQuietStreamOfTheServerIsOpenedAgainThreeTimes) {
  test::streamableServer server({.offerListenStream = true, .endListenStreams = true});
  auto connection = clientFor(settingsFor(server));
  ASSERT_TRUE(connection->connect(patient()));
  // Each opening of the server's stream is one GET, so the first and three more make four.
  const auto opened = [](const std::vector<test::receivedRequest>& requests) {
    return std::count_if(requests.begin(), requests.end(), [](const auto& r) { return r.method == "GET"; });
  };
  ASSERT_TRUE(server.waitUntil([&](const auto& requests) { return opened(requests) >= 4; }));
  // Past another pause between openings, there has been no fifth.
  std::this_thread::sleep_for(2500ms);
  // Waiting for at least four shows that the client tries again; exactly four after the pause
  // shows that it gives up.
  EXPECT_EQ(opened(server.requests()), 4);
  EXPECT_FALSE(connection->closed());
  // Calls travel by POST on their own exchanges, so they go on working without the server's
  // stream.
  EXPECT_TRUE(connection->request("tools/list", "{}", patient()));
}

TEST(HttpTransport, SettingsThatCannotBeSentAreRefusedWithoutTheirValues) {
  // One setting to refuse. The message must hold the fragment in says, which for a bad header is
  // its quoted name.
  struct badSetting {
    const char* name;
    std::string url;
    std::pair<std::string, std::string> header;
    std::string says;
  };
  const std::vector<badSetting> cases = {
      {"no web scheme", "ftp://127.0.0.1/mcp", {"X-Key", "sekrit"}, "http://"},
      {"a line break in a value", "http://127.0.0.1/mcp", {"X-Key", "sekrit\r\nX-Other: injected"}, "\"X-Key\""},
      {"a space in a name", "http://127.0.0.1/mcp", {"X Key", "sekrit"}, "\"X Key\""},
  };
  for (const badSetting& c : cases) {
    SCOPED_TRACE(c.name);
    serverSettings settings;
    settings.url = c.url;
    settings.headers = {c.header};
    // No server is needed: the settings are checked when the transport is made, before anything is
    // sent.
    const auto link = httpTransport(settings);
    ASSERT_FALSE(link);
    EXPECT_NE(link.error().message.find(c.says), std::string::npos) << link.error().message;
    EXPECT_EQ(link.error().message.find("sekrit"), std::string::npos);
  }
}

}  // namespace
}  // namespace tolvo::mcp
