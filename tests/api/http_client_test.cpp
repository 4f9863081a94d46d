// The shared HTTP client against a real server on 127.0.0.1.
#include "api/http_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <thread>

#include "support/https_mock_service.h"
#include "support/mock_service.h"
#include "support/scoped_env.h"
#ifdef _WIN32
#include "support/wine_win.h"
#endif

namespace tolvo {
namespace {

using namespace std::chrono_literals;
using clock = cancelContext::clock;

// Keeps what arrives for the tests to inspect. The piece that reaches stopAfter is stored before
// body returns false, so received can be longer than stopAfter.
struct recordingResponseSink : httpResponseSink {
  // Stays 0 until a status arrives, which lets tests tell that no answer came at all.
  int code = 0;
  std::string received;
  std::size_t stopAfter = SIZE_MAX;  // refuse more once this much arrived
  void status(int c, std::string_view) override { code = c; }
  bool body(std::string_view bytes) override {
    received.append(bytes);
    return received.size() < stopAfter;
  }
};

httpRequest get(const std::string& url) { return httpRequest{"GET", url, {"Accept: application/json"}, ""}; }

// A port nothing listens on: the mock's, once it is gone.
int closedPort() {
  // The port is read before the mock is destroyed at the end of the function, so the caller gets a
  // number whose listener has gone.
  test::mockService gone;
  return gone.port();
}

TEST(HttpClient, SendsTheRequestAndStreamsTheAnswer) {
  test::mockService service;
  service.queueChat(test::answer(201, "created", "text/plain"));
  httpRequest post{"POST", service.baseURL() + "/chat/completions", {"Content-Type: application/json"}, R"({"a":1})"};
  recordingResponseSink sink;
  // An empty result means success, so nothing is returned for a 201.
  EXPECT_FALSE(httpSend(cancelContext(), post, sink));
  EXPECT_EQ(sink.code, 201);
  EXPECT_EQ(sink.received, "created");

  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/v1/chat/completions");
  EXPECT_EQ(requests[0].body, R"({"a":1})");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(requests[0].header("Expect"), "");  // large bodies do not wait for 100 Continue
}

// Headers of the final answer reach the sink before its status; DELETE
// goes out as DELETE, without a body.
TEST(HttpClient, PassesTheAnswersHeadersAndSendsDelete) {
  struct headerSink : recordingResponseSink {
    std::vector<std::pair<std::string, std::string>> headers;
    bool afterStatus = false;
    void header(std::string_view name, std::string_view value) override {
      // The inherited status() sets code, so a nonzero code here means that a header came too
      // late.
      if (code != 0) afterStatus = true;
      headers.emplace_back(name, value);
    }
  };
  test::mockService service;
  auto reply = test::answer(200, "{}");
  reply.headers = {{"Mcp-Session-Id", "abc-123"}, {"X-Padded", "  spaced value  "}};
  service.serve("DELETE", "/session", reply);
  headerSink sink;
  ASSERT_FALSE(httpSend(cancelContext(), httpRequest{"DELETE", service.baseURL() + "/session", {}, ""}, sink));
  EXPECT_EQ(sink.code, 200);
  EXPECT_FALSE(sink.afterStatus);
  using header = std::pair<std::string, std::string>;
  // Searches for the pair instead of comparing the whole list, as the server may add headers of
  // its own.
  EXPECT_NE(std::find(sink.headers.begin(), sink.headers.end(), header{"Mcp-Session-Id", "abc-123"}),
            sink.headers.end());
  // Spaces around the value are trimmed, while the one inside it stays.
  EXPECT_NE(std::find(sink.headers.begin(), sink.headers.end(), header{"X-Padded", "spaced value"}),
            sink.headers.end());
  // The status line comes ahead of the headers in an answer and must not be passed on as one of
  // them.
  for (const auto& [name, value] : sink.headers) EXPECT_FALSE(name.starts_with("HTTP/")) << name;

  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "DELETE");
  EXPECT_EQ(requests[0].body, "");
}

TEST(HttpClient, ReusesTheConnectionForTheNextRequest) {
  test::mockOptions options;
  // The mock has to keep its side of the connection open, or there would be nothing to reuse.
  options.keepAlive = true;
  test::mockService service(options);
  for (int i = 0; i < 3; ++i) {
    recordingResponseSink sink;
    ASSERT_FALSE(httpSend(cancelContext(), get(service.baseURL() + "/models"), sink));
  }
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 3u);
  // The client's own port identifies the connection: a second connection open beside the first
  // would come from a different port. The three httpSend calls share nothing here but the process,
  // so the connection must outlive a single call.
  EXPECT_EQ(requests[1].remotePort, requests[0].remotePort);
  EXPECT_EQ(requests[2].remotePort, requests[0].remotePort);
}

// A token in the query, or a user and password before the host (an MCP
// server's URL often carries one), never reaches a message: messages go to
// the model and into the kept conversation.
TEST(HttpClient, FailuresNameTheURLWithoutWhatMayCarryASecret) {
  const std::string port = std::to_string(closedPort());
  const struct {
    std::string url;
    std::string shown;
  } cases[] = {
      {"http://127.0.0.1:" + port + "/mcp?token=sekrit-4711", "http://127.0.0.1:" + port + "/mcp"},
      {"http://me:sekrit-4711@127.0.0.1:" + port + "/mcp", "http://127.0.0.1:" + port + "/mcp"},
      {"http://127.0.0.1:" + port + "/mcp#sekrit-4711", "http://127.0.0.1:" + port + "/mcp"},
      {"http://127.0.0.1:" + port + "?sekrit-4711", "http://127.0.0.1:" + port},
      {"http://127.0.0.1:" + port + "/a@b", "http://127.0.0.1:" + port + "/a@b"},  // an @ in the path is no user
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(urlForMessages(c.url), c.shown);
    recordingResponseSink sink;
    const auto error = httpSend(cancelContext().withTimeout(10s), get(c.url), sink);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->message.starts_with("GET " + c.shown + ": ")) << error->message;
    EXPECT_EQ(error->message.find("sekrit"), std::string::npos) << error->message;
  }
}

TEST(HttpClient, FailuresCarryTheirKindAndNameTheRequest) {
  test::mockService service;
  // The reply begins normally and then the connection is dropped, so the failure comes after part
  // of the body has been received.
  service.queueChat([] {
    auto reply = test::eventStream({test::chunk::content("partial")});
    reply.end = test::mockReply::ending::drop;
    return reply;
  }());
  const std::string refused = "http://127.0.0.1:" + std::to_string(closedPort()) + "/v1/models";
  const struct {
    const char* what;
    httpRequest request;
    // cannotConnect is for failures before a connection stands, here an unknown name and a refused
    // port. A connection lost later, or a URL that is not for the web, is other.
    netErrorKind kind;
    std::string messageStart;
  } cases[] = {
      {"unknown host", get("http://tolvo-nohost.invalid/v1/models"), netErrorKind::cannotConnect,
       "GET http://tolvo-nohost.invalid/v1/models: "},
      {"refused port", get(refused), netErrorKind::cannotConnect, "GET " + refused + ": "},
      {"dropped in the middle of the body",
       {"POST", service.baseURL() + "/chat/completions", {}, "{}"},
       netErrorKind::other,
       "POST " + service.baseURL() + "/chat/completions: "},
      {"not a web address", get("file:///etc/passwd"), netErrorKind::other, "GET file:///etc/passwd: "},
  };
  for (const auto& c : cases) {
    recordingResponseSink sink;
    // The time limit keeps a hanging row from blocking the whole run.
    const auto error = httpSend(cancelContext().withTimeout(20s), c.request, sink);
    ASSERT_TRUE(error) << c.what;
    EXPECT_EQ(error->kind, c.kind) << c.what << ": " << error->message;
    EXPECT_TRUE(error->message.starts_with(c.messageStart)) << c.what << ": " << error->message;
    // The message must go on after the method and URL, so that it also gives a reason.
    EXPECT_GT(error->message.size(), c.messageStart.size()) << c.what;
  }
}

TEST(HttpClient, ReaderCanStopTheTransfer) {
  test::mockService service;
  service.serve("GET", "/big", test::answer(200, std::string(1 << 20, 'x')));
  recordingResponseSink sink;
  // The sink returns false after the first piece that brings it to 1000 bytes or more, far short
  // of the 1 MiB on offer.
  sink.stopAfter = 1000;
  const auto error = httpSend(cancelContext(), get(service.baseURL() + "/big"), sink);
  ASSERT_TRUE(error);
  // A transfer ended by its reader is still reported as an error, so a caller that stops on
  // purpose has to expect one.
  EXPECT_EQ(error->kind, netErrorKind::other);
  EXPECT_LT(sink.received.size(), std::size_t{1} << 20);
}

TEST(HttpClient, DeadlineWhileTheServiceStallsIsATimeout) {
  test::mockService service;
  service.serve("GET", "/slow", [] {
    test::mockReply reply;
    reply.stallBeforeAnswer = true;
    return reply;
  }());
  recordingResponseSink sink;
  const auto start = clock::now();
  // Long enough to connect on a busy machine: only then is it a time-out.
  const auto error = httpSend(cancelContext().withTimeout(2s), get(service.baseURL() + "/slow"), sink);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, netErrorKind::timedOut) << error->message;
  // The lower bound shows that the call did not give up before its deadline, the upper one that it
  // did not wait for the stall to end.
  EXPECT_GE(clock::now() - start, 2s);
  EXPECT_LT(clock::now() - start, 20s);
}

// Cancels `context` once the service has received `requests` requests.
std::thread cancelWhenReceived(const test::mockService& service, const cancelContext& context, std::size_t requests) {
  // The service is captured by reference and must outlive the thread, while the context is copied;
  // cancelling the copy has to reach the caller's context for the test to work. The caller must
  // join the returned thread.
  return std::thread([&service, context, requests] {
    service.waitForRequests(requests);
    // The request has been received by now; the pause gives the client time to settle into waiting
    // for the answer.
    std::this_thread::sleep_for(100ms);
    context.cancel();
  });
}

TEST(HttpClient, CancelEndsARequestStillWaitingForItsFirstByte) {
  test::mockService service;
  service.serve("GET", "/slow", [] {
    test::mockReply reply;
    reply.stallBeforeAnswer = true;
    return reply;
  }());
  cancelContext context;
  std::thread canceller = cancelWhenReceived(service, context, 1);
  recordingResponseSink sink;
  const auto start = clock::now();
  const auto error = httpSend(context, get(service.baseURL() + "/slow"), sink);
  const auto took = clock::now() - start;
  // Joins before the first assertion, because a failing ASSERT returns from the test and
  // destroying a thread that is still joinable ends the program.
  canceller.join();
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->isCancellation());
  // No status reached the sink, so the request was indeed cancelled before its first byte.
  EXPECT_EQ(sink.code, 0);
  EXPECT_LT(took, 20s);  // the stall itself lasts until the mock stops
}

// Cancellation is also checked up front: the call fails as cancelled and the service sees no
// request.
TEST(HttpClient, AlreadyCancelledContextSendsNothing) {
  test::mockService service;
  cancelContext context;
  context.cancel();
  recordingResponseSink sink;
  const auto error = httpSend(context, get(service.baseURL() + "/models"), sink);
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->isCancellation());
  EXPECT_TRUE(service.requests().empty());
}

// The transport itself never guesses a scheme, whoever builds the request.
TEST(HttpClient, AURLWithoutASchemeSendsNothing) {
  test::mockService service;
  // The address itself is good and a server is listening there, so the missing scheme is the only
  // reason left for the failure.
  const std::string schemeless = "127.0.0.1:" + std::to_string(service.port()) + "/v1/models";
  recordingResponseSink sink;
  const auto error = httpSend(cancelContext(), get(schemeless), sink);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, netErrorKind::other);
  EXPECT_EQ(error->message, "GET " + schemeless + ": the URL does not begin with http:// or https://");
  EXPECT_TRUE(service.requests().empty());

  // The same address goes through once it has a scheme, here in capitals, and the count of one
  // request confirms that the earlier attempt sent nothing.
  EXPECT_FALSE(httpSend(cancelContext(), get("HTTP://" + schemeless), sink)) << "any letter case";
  EXPECT_EQ(service.requests().size(), 1u);
}

// GoogleTest builds a new fixture for each test, so each starts with its own server and an empty
// list of requests.
class HttpsClient : public ::testing::Test {
 protected:
  test::httpsMockService https;
};

TEST_F(HttpsClient, TrustsTheAuthorityNamedByTheCaBundleVariable) {
  for (const char* variable : {"CURL_CA_BUNDLE", "SSL_CERT_FILE"}) {
    // Clears both variables first, so that neither the surrounding environment nor the other
    // variable can be the reason for success. The second ScopedEnv then sets just the one under
    // test and, being declared later, is undone first.
    test::ScopedEnv env({{"CURL_CA_BUNDLE", std::nullopt}, {"SSL_CERT_FILE", std::nullopt}});
    test::ScopedEnv trusted({{variable, https.trustedBundle}});
    recordingResponseSink sink;
    const auto error = httpSend(cancelContext().withTimeout(20s), get(https.baseURL + "/models"), sink);
    EXPECT_FALSE(error) << variable << ": " << error->message;
    EXPECT_EQ(sink.code, 200) << variable;
  }
}

// A refused certificate means no connection: the request never goes out.
void expectRefused(const test::httpsMockService& https) {
  recordingResponseSink sink;
  const auto error = httpSend(cancelContext().withTimeout(20s), get(https.baseURL + "/models"), sink);
  // The error is dereferenced below. In a helper, a failing ASSERT leaves only the helper and not
  // the test that called it.
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, netErrorKind::cannotConnect) << error->message;
  EXPECT_TRUE(error->message.starts_with("GET " + https.baseURL + "/models: ")) << error->message;
  EXPECT_EQ(sink.code, 0);
  EXPECT_TRUE(https.service.requests().empty());
}

TEST_F(HttpsClient, RefusesAServerNoSystemAuthorityVouchesFor) {
#ifdef _WIN32
  // Without this skip the test would fail under Wine, where the server would not be refused.
  if (test::underWine()) GTEST_SKIP() << "Wine's Schannel checks a server against no system authority at all";
#endif
  // With neither variable set, the decision falls to the system's authorities, which do not know
  // the one behind the mock's certificate.
  test::ScopedEnv env({{"CURL_CA_BUNDLE", std::nullopt}, {"SSL_CERT_FILE", std::nullopt}});
  expectRefused(https);
}

TEST_F(HttpsClient, RefusesAServerAnotherAuthorityVouchesFor) {
  // A bundle that names a different authority must not be enough: setting the variable chooses
  // whom to trust and does not switch the check off.
  test::ScopedEnv env({{"CURL_CA_BUNDLE", https.otherBundle}, {"SSL_CERT_FILE", std::nullopt}});
  expectRefused(https);
}

}  // namespace
}  // namespace tolvo
