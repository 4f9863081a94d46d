// The service over HTTPS, through the platform's TLS (Schannel on Windows):
// the chat client and `tolvo -p` trust a throwaway authority named by
// CURL_CA_BUNDLE, and refuse a server that another one vouches for.
#include <gtest/gtest.h>

#include "api/chat_stream.h"
#include "support/https_mock_service.h"
#include "support/run_program.h"
#include "support/scoped_env.h"

namespace tolvo {
namespace {

// Collects the streamed pieces, so a test can compare what arrived during the stream with the text
// in the returned reply.
struct textSink : replySink {
  std::string text;
  void beginReply() override {}
  void token(std::string_view piece) override { text += piece; }
  void endReply() override {}
};

class OverHttps : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so the request counts below begin at zero and cover
  // one test's traffic.
  test::httpsMockService https;

  // Only the bundle named decides what is trusted.
  std::map<std::string, std::optional<std::string>> trusting(const std::string& bundle) const {
    // The same map serves both tests: one applies it to this process through ScopedEnv, the other
    // merges it into the environment of the program it starts.
    return {{"CURL_CA_BUNDLE", bundle}, {"SSL_CERT_FILE", std::nullopt}, {"SSL_CERT_DIR", std::nullopt}};
  }
  // Stops at the colon because the text after it is the underlying TLS error, which the tests
  // don't pin down.
  std::string unreachable(const std::string& path) const {
    return "could not reach Tolvo at POST " + https.baseURL + path + ": ";
  }
};

TEST_F(OverHttps, ChatClient) {
  Config config;
  config.BaseURL = https.baseURL;
  config.APIKey = "tv_k";
  config.Model = "tolvo-large";
  const std::vector<Message> conversation = {Message{"user", "hi", {}, {}, "", ""}};

  {
    // The block limits the lifetime of env, so the settings for the two bundles don't overlap.
    const test::ScopedEnv env(trusting(https.trustedBundle));
    https.service.queueChat(test::textReply("Hello over TLS."));
    textSink sink;
    const chatReply reply = streamChat(cancelContext(), config, conversation, {}, sink);
    EXPECT_FALSE(reply.error) << reply.error->message;
    EXPECT_EQ(reply.text, "Hello over TLS.");
    EXPECT_EQ(sink.text, "Hello over TLS.");
    EXPECT_TRUE(reply.usage);
  }
  {
    // No reply is queued here: the certificate is refused during the handshake, before an HTTP
    // request could be sent.
    const test::ScopedEnv env(trusting(https.otherBundle));
    textSink sink;
    const chatReply reply = streamChat(cancelContext(), config, conversation, {}, sink);
    ASSERT_TRUE(reply.error);
    EXPECT_TRUE(reply.error->message.starts_with(unreachable("/chat/completions"))) << reply.error->message;
    EXPECT_TRUE(reply.error->message.ends_with(" — check the base URL or your connection"));
    EXPECT_EQ(sink.text, "");
  }
  // The single request is the one from the trusted block; a second would mean that the key and
  // conversation had gone to the refused server.
  EXPECT_EQ(https.service.requests().size(), 1u) << "the refused server never saw a request";
}

TEST_F(OverHttps, OneShotRun) {
  https.service.queueChat(test::textReply("Hello over TLS."));
  const test::TempDir home;
  const auto run = [&](const std::string& bundle) {
    test::ProgramRun r;
    r.args = {"-p", "hi"};
    r.env = test::cleanEnv(home.str());
    // merge keeps an entry that already exists, so these settings take effect for names that
    // cleanEnv leaves out, while the assignments below overwrite.
    r.env.merge(trusting(bundle));
    r.env["TOLVO_API_KEY"] = "tv_k";
    r.env["TOLVO_BASE_URL"] = https.baseURL;
    r.env["TOLVO_MODEL"] = "tolvo-large";
    return test::runTolvo(r);
  };

  const auto trusted = run(https.trustedBundle);
  EXPECT_EQ(trusted.status, 0) << trusted.err;
  EXPECT_NE(trusted.out.find("Hello over TLS."), std::string::npos) << trusted.out;

  const auto refused = run(https.otherBundle);
  EXPECT_EQ(refused.status, 1);
  // Checked from the first character, so the program must not print anything to standard error
  // ahead of the failure.
  EXPECT_TRUE(refused.err.starts_with(unreachable("/chat/completions"))) << refused.err;
  EXPECT_EQ(https.service.requests().size(), 1u) << "the refused server never saw a request";
}

}  // namespace
}  // namespace tolvo
