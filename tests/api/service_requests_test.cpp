// The small service requests and the wording of their failures, against the
// mock service over real HTTP.
#include "api/service_requests.h"

#include <gtest/gtest.h>

#include "api/models.h"
#include "api/service_errors.h"
#include "support/mock_service.h"
#include "support/scoped_env.h"

namespace tolvo {
namespace {

using namespace std::chrono_literals;

class ServiceRequests : public ::testing::Test {
 protected:
  test::mockService service;
  // Members are initialised in the order they are declared, so service must stay above config:
  // this initialiser already asks it for its URL.
  Config config = [this] {
    Config c;
    c.BaseURL = service.baseURL();
    c.APIKey = "tv_key";
    return c;
  }();

  // Reads config at the moment of the call, so a test changes config first. The deadline keeps a
  // hanging request from blocking the whole run.
  Result<std::vector<std::string>> models() { return fetchModels(cancelContext().withTimeout(20s), config); }
};

// Pins the whole message for each status. 401, 402 and 403 add the service's own text to fixed
// advice, 429 drops it, and the others show the status with the detail. The detail is the error's
// text where one can be read, and otherwise the trimmed body: {"error":{"message":7}} holds no
// text, so it is shown as it came.
TEST_F(ServiceRequests, ErrorStatusesInTheUsersWords) {
  // Longer than the 400 bytes that a detail may take, so the message ends in an ellipsis.
  const std::string thousand(1000, 'x');
  const struct {
    int status;
    std::string body;
    std::string message;
  } cases[] = {
      {401, R"({"error":{"message":"bad key","type":"auth"}})",
       "Tolvo rejected the API key (401). Run /key or `tolvo setup`. bad key"},
      {402, R"({"error":"no credit"})", "Out of tokens (402). no credit"},
      {402, "", "Out of tokens (402). "},
      {403, R"({"ERROR":{"Message":"verify your email"}})", "That key cannot use the API yet (403): verify your email"},
      {429, R"({"error":{"message":"slow down"}})", "Rate limited (429). Wait a moment and retry."},
      {500, "  upstream broke \n", "Tolvo returned 500: upstream broke"},
      {500, thousand, "Tolvo returned 500: " + thousand.substr(0, 400) + "…"},
      {404, R"( {"error":{"code":5}} )", R"(Tolvo returned 404: {"error":{"code":5}})"},
      {404, R"({"error":{"message":7}})", R"(Tolvo returned 404: {"error":{"message":7}})"},
      {400, R"({"error":null})", R"(Tolvo returned 400: {"error":null})"},
      {400, R"({"error":""})", R"(Tolvo returned 400: {"error":""})"},
      {502, "[1,2]", "Tolvo returned 502: [1,2]"},
      {302, R"({"data":[{"id":"a"}]})", R"(Tolvo returned 302: {"data":[{"id":"a"}]})"},
  };
  for (const auto& c : cases) {
    // Serves the same route again for each case, so the latest answer has to replace the one
    // before it.
    service.serve("GET", "/models", test::answer(c.status, c.body));
    const auto result = models();
    ASSERT_FALSE(result.ok()) << c.status << " " << c.body;
    EXPECT_EQ(result.error().message, c.message) << c.status << " " << c.body;
    EXPECT_EQ(result.error().kind, errorKind::service) << c.status << " " << c.body;
  }
}

TEST(ApiError, CutsTheDetailAtACharacterBoundary) {
  // The é takes two bytes, the 400th and the 401st. A cut at 400 bytes would leave half of it, so
  // the detail ends after the 399 letters.
  const std::string detail = std::string(399, 'a') + "é and more text to go over the limit";
  EXPECT_EQ(apiError(500, detail).message, "Tolvo returned 500: " + std::string(399, 'a') + "…");
  // A detail of exactly 400 bytes is shown whole; one byte more is cut.
  EXPECT_EQ(apiError(500, std::string(400, 'b')).message, "Tolvo returned 500: " + std::string(400, 'b'));
  EXPECT_EQ(apiError(500, std::string(401, 'b')).message, "Tolvo returned 500: " + std::string(400, 'b') + "…");
  // The wording is only one part of the error: the kind and the status stay readable for callers,
  // even when the body is empty.
  const netError error = apiError(402, "");
  EXPECT_EQ(error.kind, netErrorKind::httpStatus);
  EXPECT_EQ(error.status, 402);
}

// All four kinds start from the same underlying text. A failed connection wraps it in advice, a
// time-out and a cancellation replace it, and any other kind passes it through. The kind itself
// must survive the rewording.
TEST(FriendlyNetError, WordsEachKind) {
  const struct {
    netErrorKind kind;
    std::string message;
  } cases[] = {
      {netErrorKind::cancelled, cancellationError().message},
      {netErrorKind::cannotConnect,
       "could not reach Tolvo at GET http://x/models: refused — check the base URL or "
       "your connection"},
      {netErrorKind::timedOut, "Tolvo did not answer in time — the model may be busy, try again"},
      {netErrorKind::other, "GET http://x/models: refused"},
  };
  for (const auto& c : cases) {
    const netError worded = friendlyNetError({c.kind, "GET http://x/models: refused", 0});
    EXPECT_EQ(worded.message, c.message);
    EXPECT_EQ(worded.kind, c.kind);
  }
}

TEST_F(ServiceRequests, ModelIdsInTheServiceOrder) {
  // The ids are deliberately not in alphabetical order, so a client that sorted them would fail
  // here.
  service.serve("GET", "/models", test::answer(200, test::modelsBody({"zeta", "alpha", "mid"})));
  config.BaseURL += "//";
  const auto ids = models();
  ASSERT_TRUE(ids.ok()) << ids.error().message;
  EXPECT_EQ(*ids, (std::vector<std::string>{"zeta", "alpha", "mid"}));

  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/v1/models");  // two trailing slashes of the base URL dropped
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tv_key");
  EXPECT_EQ(requests[0].header("Accept"), "application/json");
  EXPECT_EQ(requests[0].header("Content-Type"), "");
}

// A missing or null list counts as empty, and member names match in any letter case. An entry
// without an id, or a null entry, yields an empty string and so keeps its place. A value of the
// wrong type fails the whole answer instead of being skipped.
TEST_F(ServiceRequests, ModelBodiesOfEveryShape) {
  const struct {
    std::string body;
    std::optional<std::vector<std::string>> ids;  // nothing: a decoding error
  } cases[] = {
      {R"({"object":"list"})", std::vector<std::string>{}},
      {R"({"data":null})", std::vector<std::string>{}},
      {R"({"DATA":[{"ID":"a","extra":[1]},{"display_name":"unnamed"},null]})", std::vector<std::string>{"a", "", ""}},
      {"null", std::vector<std::string>{}},
      {R"({"data":{"id":"a"}})", std::nullopt},
      {R"({"data":[{"id":5}]})", std::nullopt},
      {R"({"data":["a"]})", std::nullopt},
      {"not json", std::nullopt},
      {"[]", std::nullopt},
  };
  for (const auto& c : cases) {
    service.serve("GET", "/models", test::answer(200, c.body));
    const auto ids = models();
    // Settles success or failure first, because the lines below read either the value or the
    // error, and each exists in one of the two states only.
    ASSERT_EQ(ids.ok(), c.ids.has_value()) << c.body;
    if (c.ids) EXPECT_EQ(*ids, *c.ids) << c.body;
    else EXPECT_TRUE(ids.error().message.starts_with("unexpected answer from Tolvo: ")) << ids.error().message;
  }
}

// The body is read up to 1 MiB and no further: the client closes the
// connection itself then, for an answer and an error alike.
TEST_F(ServiceRequests, BodyCutAtOneMebibyteDoesNotDecode) {
  std::size_t answers = 0;
  for (const int status : {200, 500}) {
    // The id alone fills 1 << 20 = 1048576 bytes, so the quote and brackets that close the JSON
    // lie past the limit. What has been read is therefore incomplete and cannot decode. With
    // status 500 the call fails anyway, and the check of the connection below is what counts.
    test::mockReply reply = test::answer(status, R"({"data":[{"id":")" + std::string(1 << 20, 'm') + R"("}]})");
    reply.end = test::mockReply::ending::awaitClose;
    service.serve("GET", "/models", reply);
    EXPECT_FALSE(fetchModels(cancelContext(), config).ok()) << status;  // no deadline that could end the reading
    // One mock service handles both rounds, so the count runs on: 1 after the first round and 2
    // after the second, with the last entry belonging to the current round.
    EXPECT_TRUE(service.closedAfter(++answers).back()) << status << ": the client read on past 1 MiB";
  }
}

TEST_F(ServiceRequests, UsageWithMissingMembersAsZero) {
  // 9000000000 does not fit in 32 bits, so this also checks the width of the counters. The two
  // limits are absent from the body and are expected as zero further down.
  service.serve("GET", "/usage",
                test::answer(200, R"({"today":5,"dailyLeft":6,"weeklyLeft":7,"Bonus":8,"totalLeft":9000000000})"));
  config.APIKey = "";
  const auto usage = fetchUsage(cancelContext().withTimeout(20s), config);
  ASSERT_TRUE(usage.ok()) << usage.error().message;
  EXPECT_EQ(usage->Today, 5);
  EXPECT_EQ(usage->DailyLeft, 6);
  EXPECT_EQ(usage->WeeklyLeft, 7);
  EXPECT_EQ(usage->Bonus, 8);
  EXPECT_EQ(usage->TotalLeft, 9000000000);
  EXPECT_EQ(usage->DailyLimit, 0);
  EXPECT_EQ(usage->WeeklyLimit, 0);
  EXPECT_EQ(service.requests().at(0).path, "/v1/usage");
  EXPECT_EQ(service.requests().at(0).header("Authorization"), "Bearer");  // "Bearer " as sent; the server trims

  // A fraction in a whole-number member is a decoding error; it is not cut down to 1.
  service.serve("GET", "/usage", test::answer(200, R"({"today":1.5})"));
  EXPECT_FALSE(fetchUsage(cancelContext().withTimeout(20s), config).ok());
}

TEST_F(ServiceRequests, UnreachableServiceCouldNotBeReached) {
  // Takes the port of a mock service that is destroyed when the lambda returns, so that nothing of
  // this test listens there any more.
  const int closedPort = [] {
    test::mockService gone;
    return gone.port();
  }();
  // Two ways to fail before any HTTP is spoken: the name lookup, as .invalid is reserved for names
  // that do not resolve, and the connection to the closed port. Both must end in the same wording.
  for (const std::string& base :
       {std::string("http://tolvo-nohost.invalid/v1"), "http://127.0.0.1:" + std::to_string(closedPort) + "/v1"}) {
    config.BaseURL = base;
    const auto ids = models();
    ASSERT_FALSE(ids.ok()) << base;
    const std::string& message = ids.error().message;
    EXPECT_EQ(ids.error().kind, errorKind::network) << message;
    EXPECT_TRUE(message.starts_with("could not reach Tolvo at GET " + base + "/models: ")) << message;
    EXPECT_TRUE(message.ends_with(" — check the base URL or your connection")) << message;
    // Compares with the length of the message that has nothing between its prefix and suffix.
    // Being longer proves that a cause is given, without fixing its text.
    EXPECT_GT(message.size(), std::string("could not reach Tolvo at GET " + base +
                                          "/models:  — check the base URL "
                                          "or your connection")
                                  .size())
        << "the underlying error is missing: " << message;
  }
}

TEST_F(ServiceRequests, StallPastTheDeadlineDidNotAnswerInTime) {
  // The answer itself is a good one, so only the delay can make the request fail.
  test::mockReply stalled = test::answer(200, test::modelsBody({"a"}));
  stalled.stallBeforeAnswer = true;
  service.serve("GET", "/models", stalled);
  // Long enough to connect on a busy machine: only then is it a time-out.
  const auto ids = fetchModels(cancelContext().withTimeout(2s), config);
  ASSERT_FALSE(ids.ok());
  EXPECT_EQ(ids.error().message, "Tolvo did not answer in time — the model may be busy, try again");
  EXPECT_EQ(ids.error().kind, errorKind::network);
}

TEST_F(ServiceRequests, ACancelledRequestEndsAsAStop) {
  service.serve("GET", "/models", test::answer(200, test::modelsBody({"a"})));
  const cancelContext stopped;
  // Cancelled before the request begins, while the service has a good answer ready, so the failure
  // can come from the context alone. It is reported as a stop and not as a network error.
  stopped.cancel();
  const auto ids = fetchModels(stopped, config);
  ASSERT_FALSE(ids.ok());
  EXPECT_EQ(ids.error().kind, errorKind::stopped) << ids.error().message;
  EXPECT_EQ(ids.error().message, cancellationError().message);
}

TEST_F(ServiceRequests, KeyWithALineBreakIsNeverSent) {
  // Written into a header as it stands, the line break would end the Authorization line and turn
  // the rest into a header of its own. The request has to fail before sending, which the empty
  // list of requests confirms.
  config.APIKey = "tv_abc\r\nX-Injected: 1";
  const auto ids = models();
  ASSERT_FALSE(ids.ok());
  EXPECT_NE(ids.error().message.find("control character"), std::string::npos);
  EXPECT_TRUE(service.requests().empty());
}

// The scheme is matched in any letter case but kept as written, and trailing slashes are dropped
// before the path is added. "localhost:8080" has a colon but no web scheme, and
// "http:/one-slash/v1" lacks the second slash, so both are refused.
TEST(EndpointURL, NeedsAnExplicitWebScheme) {
  const struct {
    std::string base;
    std::string url;  // empty: refused
  } cases[] = {
      {"https://api.example.com/v1", "https://api.example.com/v1/models"},
      {"http://127.0.0.1:8080/v1//", "http://127.0.0.1:8080/v1/models"},
      {"HTTPS://api.example.com/v1/", "HTTPS://api.example.com/v1/models"},
      {"hTtP://h/v1", "hTtP://h/v1/models"},
      {"127.0.0.1:8080/v1", ""},
      {"api.example.com/v1", ""},
      {"localhost:8080", ""},
      {"//api.example.com/v1", ""},
      {"ftp://example.com/v1", ""},
      {"file:///etc/passwd", ""},
      {"http:/one-slash/v1", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    const auto url = endpointURL(c.base, "/models");
    if (c.url.empty()) {
      ASSERT_FALSE(url.ok()) << c.base;
      // The message repeats the base exactly as given, even when it is empty, and names the ways
      // to set another.
      EXPECT_EQ(url.error().message, "the base URL \"" + c.base +
                                         "\" does not begin with http:// or https://; set a full URL with /base, "
                                         "-base or TOLVO_BASE_URL");
    } else {
      ASSERT_TRUE(url.ok()) << c.base;
      EXPECT_EQ(*url, c.url);
    }
  }
}

TEST_F(ServiceRequests, ABaseURLWithoutASchemeSendsNothing) {
  // Host and port are those of the running mock service, so a request that was sent would arrive.
  // The empty list at the end thus shows that the scheme is checked first.
  config.BaseURL = "127.0.0.1:" + std::to_string(service.port()) + "/v1";
  const auto ids = models();
  ASSERT_FALSE(ids.ok());
  EXPECT_NE(ids.error().message.find("does not begin with http:// or https://"), std::string::npos);
  EXPECT_FALSE(fetchUsage(cancelContext().withTimeout(20s), config).ok());
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(ServiceRequests, ProxyFromTheEnvironmentCarriesTheRequest) {
  // The mock service plays the proxy. Both spellings of no_proxy are unset, so that the settings
  // of the machine running the test cannot send the request around it.
  test::ScopedEnv env({{"http_proxy", "http://127.0.0.1:" + std::to_string(service.port())},
                       {"no_proxy", std::nullopt},
                       {"NO_PROXY", std::nullopt}});
  config.BaseURL = "http://tolvo-through-proxy.invalid/v1";
  (void)models();  // the mock answers 404 for the unknown route
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  // A proxy is sent the full URL in the request line, not just the path. The host does not
  // resolve, so the request can only have arrived by way of the proxy.
  EXPECT_EQ(requests[0].path, "http://tolvo-through-proxy.invalid/v1/models");
}

// resolveModel writes its choice into config and returns the list beside it. An empty model
// becomes the first one listed. A configured name is kept even if the list lacks it, and found
// then tells the caller so.
TEST_F(ServiceRequests, ResolveModelFillsAnEmptyModel) {
  service.serve("GET", "/models", test::answer(200, test::modelsBody({"tolvo-large", "tolvo-small"})));
  const struct {
    std::string configured;
    std::string chosen;
    bool found;
  } cases[] = {
      {"", "tolvo-large", true},
      {"tolvo-small", "tolvo-small", true},
      {"Tolvo-Small", "Tolvo-Small", false},  // letter case counts
      {"other", "other", false},
  };
  for (const auto& c : cases) {
    // Set anew for each case, since the call before may have changed it.
    config.Model = c.configured;
    const modelChoice choice = resolveModel(config);
    EXPECT_EQ(config.Model, c.chosen) << c.configured;
    EXPECT_EQ(choice.found, c.found) << c.configured;
    EXPECT_EQ(choice.models, (std::vector<std::string>{"tolvo-large", "tolvo-small"}));
  }

  // An empty list is still an answer: there is nothing to choose, and the model stays empty.
  service.serve("GET", "/models", test::answer(200, test::modelsBody({})));
  config.Model = "";
  EXPECT_FALSE(resolveModel(config).found);
  EXPECT_EQ(config.Model, "");

  // When the list cannot be fetched, an empty model becomes "auto" instead, and a name already set
  // is left alone.
  service.serve("GET", "/models", test::answer(500, "down"));
  const modelChoice failed = resolveModel(config);
  EXPECT_EQ(config.Model, "auto");
  EXPECT_FALSE(failed.found);
  EXPECT_TRUE(failed.models.empty());
  config.Model = "kept";
  resolveModel(config);
  EXPECT_EQ(config.Model, "kept");
}

// The window is read from any of three member names. Entry "e" has text where a number belongs,
// and "z" is not listed at all; both give no window.
TEST_F(ServiceRequests, TheModelListsContextLengthOfTheChosenModel) {
  service.serve("GET", "/models",
                test::answer(200, R"({"data":[{"id":"a","context_length":8192},{"id":"b","context_window":32768},)"
                                  R"({"id":"c","max_model_len":4096},{"id":"d"},{"id":"e","context_length":"big"}]})"));
  const struct {
    std::string model;
    std::optional<std::int64_t> window;
  } cases[] = {{"a", 8192}, {"b", 32768}, {"c", 4096}, {"d", std::nullopt}, {"e", std::nullopt}, {"z", std::nullopt}};
  for (const auto& c : cases) {
    config.Model = c.model;
    EXPECT_EQ(resolveModel(config).contextWindow, c.window) << c.model;
  }
  // The unusable length of "e" costs only its window. The list still decodes and keeps all five
  // ids.
  EXPECT_EQ(models().value(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

}  // namespace
}  // namespace tolvo
