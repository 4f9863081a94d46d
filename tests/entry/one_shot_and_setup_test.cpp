// `tolvo -p` and `tolvo setup`, as the real binary against a scripted service.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/config.h"
#include "support/json_tree.h"
#include "support/mock_service.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "util/json_value.h"

namespace tolvo {
namespace {
namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so settings saved in one home never reach another
// test. Within a test every run shares the home and the service, which the repeated setup below
// relies on.
class AgainstService : public ::testing::Test {
 protected:
  test::TempDir home;
  test::mockService service;

  test::ProgramResult run(std::vector<std::string> args, std::string input = "",
                          std::map<std::string, std::optional<std::string>> extra = {}) {
    test::ProgramRun r;
    r.args = std::move(args);
    r.env = test::cleanEnv(home.str());
    r.env["TOLVO_BASE_URL"] = service.baseURL();
    // Applied after the defaults, so a test can replace any of them, as the one with the
    // schemeless address does with TOLVO_BASE_URL.
    for (auto& [name, value] : extra) r.env[name] = value;
    r.stdinText = std::move(input);
    r.workingDir = home.str();
    return test::runTolvo(r);
  }

  json::Value lastChatBody() {
    for (auto& request : service.requests())
      if (request.path.ends_with("/chat/completions")) {
        // Returns at the first chat request it meets, so it suits tests that make a single one, as
        // both callers do.
        return test::parseJson(request.body);
      }
    // ASSERT macros cannot be used in a function that returns a value. This marks the test as
    // failed and goes on, so callers check that a member exists before they read it.
    ADD_FAILURE() << "no chat request";
    return {};
  }
};

TEST_F(AgainstService, OneShotPrintsTheReplyAndTheUsageLine) {
  // The reply has to be queued before the program starts, since run returns only once the program
  // has ended.
  service.queueChat(test::textReply("Hello **world**."));
  const auto result = run({"-p", "hello"}, "", {{"TOLVO_API_KEY", "tv_k"}});
  EXPECT_EQ(result.status, 0) << result.err;
  // The asterisks are gone: the reply is rendered as Markdown, not copied through.
  EXPECT_NE(result.out.find("Hello world."), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("tokens"), std::string::npos) << result.out;
  const json::Value body = lastChatBody();
  ASSERT_TRUE(test::member(body, "model") && test::member(body, "messages"));
  EXPECT_EQ(test::member(body, "model")->asString(), "tolvo-large") << "no model set: the first listed one";
  ASSERT_EQ(test::member(body, "messages")->items().size(), 1u) << "no system prompt";
  // A null pointer means the member is absent: a one-shot run offers the model no tools.
  EXPECT_EQ(test::member(body, "tools"), nullptr);
}

TEST_F(AgainstService, QuietOneShotPrintsOnlyTheReply) {
  service.queueChat(test::textReply("Just this."));
  const auto result = run({"-q", "-p", "hi"}, "", {{"TOLVO_API_KEY", "tv_k"}, {"TOLVO_MODEL", "m"}});
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("Just this."), std::string::npos);
  // The usage line is what -q takes away; the reply itself is still printed.
  EXPECT_EQ(result.out.find("tokens"), std::string::npos) << result.out;
}

TEST_F(AgainstService, OneShotFailureGoesToStandardErrorWithStatus1) {
  service.queueChat(test::answer(401, R"({"error":{"message":"bad key"}})"));
  const auto result = run({"-p", "hi"}, "", {{"TOLVO_API_KEY", "tv_k"}, {"TOLVO_MODEL", "m"}});
  EXPECT_EQ(result.status, 1);
  EXPECT_FALSE(result.err.empty());
  EXPECT_EQ(result.err.find("tv_k"), std::string::npos) << "the key is never printed";
}

// A service that stops sending must not hold a script for ever: with a short
// idle limit in the settings, each of these ends the run with status 1.
TEST_F(AgainstService, OneShotGivesUpOnAStreamThatBringsNoData) {
  const auto stalled = [] {
    test::mockReply reply = test::eventStream({});
    reply.stallBeforeAnswer = true;
    return reply;
  };
  // The stream opens and brings one word before it goes silent, so having received something must
  // not switch the idle limit off.
  const auto quietAfterAWord = [] {
    test::mockReply reply = test::eventStream({test::chunk::content("Par")});
    reply.pieces.pop_back();  // no [DONE]
    reply.end = test::mockReply::ending::stall;
    return reply;
  };
  // Bytes keep arriving here, so a limit on a silent connection would never fire. The run ends
  // only if the limit counts data of the reply and ignores pings.
  const auto onlyPings = [] {
    test::mockReply reply = test::eventStream({});
    reply.pieces.clear();
    reply.end = test::mockReply::ending::pings;
    return reply;
  };
  const struct {
    const char* what;
    test::mockReply reply;
  } cases[] = {{"no status line", stalled()}, {"silence after a word", quietAfterAWord()}, {"pings", onlyPings()}};
  // Written once and read by all three runs, since they share the home. The error text repeats the
  // number, so the two must change together.
  home.write(".tolvo/config.json", R"({"streamIdleSeconds": 2})");
  for (const auto& c : cases) {
    service.queueChat(c.reply);
    const auto result = run({"-p", "hi"}, "", {{"TOLVO_API_KEY", "tv_k"}, {"TOLVO_MODEL", "m"}});
    EXPECT_FALSE(result.timedOut) << c.what;
    EXPECT_EQ(result.status, 1) << c.what << ": " << result.out << result.err;
    EXPECT_NE(result.err.find("Tolvo sent nothing of the reply for 2 seconds"), std::string::npos)
        << c.what << ": " << result.err;
  }
}

// A 200 that is not an event stream is a failure, named, not an empty reply.
TEST_F(AgainstService, OneShotFailsOnASuccessThatIsNoEventStream) {
  // The first answer is refused for its content type. The second claims the right type and fails
  // on its body, whose two newlines account for the "2 lines" in the message.
  const struct {
    test::mockReply reply;
    std::string message;
  } cases[] = {
      {test::answer(200, "<html><body>Sign in to the proxy</body></html>", "text/html"),
       "Tolvo answered with text/html, not an event stream\n"},
      {test::answer(200, "\x1f\x8b\x08\x08compressed\nbytes\n", "text/event-stream"),
       "Tolvo's answer was not an event stream: 2 lines of something else and no event\n"},
  };
  for (const auto& c : cases) {
    service.queueChat(c.reply);
    const auto result = run({"-p", "hi"}, "", {{"TOLVO_API_KEY", "tv_k"}, {"TOLVO_MODEL", "m"}});
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    // The whole of standard error is compared, so a second message or a stray line would fail as
    // well.
    EXPECT_EQ(result.err, c.message);
  }
}

TEST_F(AgainstService, OneShotUsesAutoWhenTheModelListFails) {
  // No model is set in this run, so the program asks for the list; a failure there must not stop
  // it, only make it fall back to "auto".
  service.serve("GET", "/models", test::answer(500, "broken"));
  service.queueChat(test::textReply("ok"));
  EXPECT_EQ(run({"-p", "hi"}, "", {{"TOLVO_API_KEY", "tv_k"}}).status, 0);
  const json::Value body = lastChatBody();
  ASSERT_TRUE(test::member(body, "model"));
  EXPECT_EQ(test::member(body, "model")->asString(), "auto");
}

TEST_F(AgainstService, SetupSavesTheAnswersAndPicksAModel) {
  // Setup reads one answer per line, first the base URL and then the key.
  const auto result = run({"setup"}, "http://127.0.0.1:1/v1/\ntv_secret_key\n");
  // The base URL answered points nowhere: the check warns, the save goes on.
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("Saved, but the model list did not answer: could not reach Tolvo"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("Saved to"), std::string::npos);
  EXPECT_EQ(result.out.find("tv_secret_key"), std::string::npos) << "the key is never printed";
  const Config saved = parseConfig(home.read(".tolvo/config.json"));
  // The trailing slash of the answer is dropped before saving, so a path can be appended without
  // doubling it.
  EXPECT_EQ(saved.BaseURL, "http://127.0.0.1:1/v1");
  EXPECT_EQ(saved.APIKey, "tv_secret_key");
  // With no list to pick from, the model stays unset rather than guessed.
  EXPECT_EQ(saved.Model, "");
}

TEST_F(AgainstService, SetupAgainstTheServiceKeepsTheKeyAndChecksIt) {
  // The blank first line accepts the address offered, which comes from TOLVO_BASE_URL and leads to
  // the scripted service.
  const auto first = run({"setup"}, "\ntv_first\n");
  EXPECT_NE(first.out.find("Connected — 2 models available"), std::string::npos) << first.out;
  EXPECT_EQ(parseConfig(home.read(".tolvo/config.json")).Model, "tolvo-large");

  // Runs in the same home, so the key from the first run is there to keep. Two blank answers must
  // change nothing and still lead to a successful check.
  const auto second = run({"setup"}, "\n\n");
  EXPECT_NE(second.out.find("leave blank to keep the saved key"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find("Connected"), std::string::npos);
  EXPECT_EQ(parseConfig(home.read(".tolvo/config.json")).APIKey, "tv_first");
  for (const auto& result : {first, second}) EXPECT_EQ(result.out.find("tv_first"), std::string::npos);
}

TEST_F(AgainstService, SetupWithoutAKeySavesNothing) {
  // The same blank answers as in a repeated setup, but with no saved key to keep: the program
  // explains, ends with status 0 and leaves no settings file behind.
  const auto result = run({"setup"}, "\n\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("!! No key saved. Create one under API in the workspace, then run tolvo setup again."),
            std::string::npos)
      << result.out;
  EXPECT_FALSE(fs::exists(home.path() / ".tolvo" / "config.json"));
}

TEST_F(AgainstService, UnicodeWhiteSpaceAroundLinesAndAnswers) {
  // The separators used here lie outside ASCII, so a trim that knows only spaces and tabs would
  // miss them. They must be removed at both ends of a line and must also part a command from its
  // argument, as in /model followed by U+3000 and x. The /base row shows too that several trailing
  // slashes are dropped.
  const struct {
    std::vector<std::string> args;
    std::string input;
    std::string printed;         // a piece of standard output
    // A pointer to a member lets each row name the setting to read back; null skips that check for
    // a command that saves nothing.
    std::string Config::*field;  // a setting saved by the run, or none
    std::string saved;
  } cases[] = {
      {{}, "\u00a0/help\n", "Enter sends. Ctrl+C stops a reply without leaving the session.", nullptr, ""},
      {{}, "\u2003/model\u3000x\u00a0\n", "model → x", &Config::Model, "x"},
      {{},
       "\u3000\u00a0\n/base\u2029http://127.0.0.1:1/v1//\n",
       "base → http://127.0.0.1:1/v1",
       &Config::BaseURL,
       "http://127.0.0.1:1/v1"},
      {{"setup"},
       "\u3000" + service.baseURL() + "/\u00a0\n\u2003tv_other\u2028\n",
       "Connected",
       &Config::APIKey,
       "tv_other"},
  };
  // The rows share one home, so what an earlier row saved is still there for the later ones.
  for (const auto& c : cases) {
    const auto result = run(c.args, c.input, {{"TOLVO_API_KEY", "tv_k"}});
    EXPECT_EQ(result.status, 0) << c.input << result.err;
    EXPECT_NE(result.out.find(c.printed), std::string::npos) << c.input << result.out;
    if (c.field) {
      EXPECT_EQ(parseConfig(home.read(".tolvo/config.json")).*c.field, c.saved) << c.input;
    }
  }
  // Setup asks the service for its model list, so requests as such are expected; only the chat
  // path is ruled out. An untrimmed "/help" would not begin with a slash and could end up there as
  // a prompt.
  for (const auto& request : service.requests())
    EXPECT_FALSE(request.path.ends_with("/chat/completions")) << "a command or a blank line reached the model";
}

// Without a scheme the HTTP library would guess plain HTTP and send the key
// in the clear: such a base URL is refused before anything leaves, by every
// request the program makes.
TEST_F(AgainstService, ABaseURLWithoutASchemeSendsNothing) {
  // With a reply waiting, a chat request that did get out would be answered, so the run would not
  // fail for some other reason.
  service.queueChat(test::textReply("never"));
  // Uses the service's real port: if the program guessed a scheme, the request would arrive and be
  // recorded, which is what gives the check for no requests its force.
  const std::string schemeless = "127.0.0.1:" + std::to_string(service.port()) + "/v1";
  const std::map<std::string, std::optional<std::string>> env = {{"TOLVO_BASE_URL", schemeless},
                                                                 {"TOLVO_API_KEY", "tv_k"}};
  const std::string refusal =
      "the base URL \"" + schemeless +
      "\" does not begin with http:// or https://; set a full URL with /base, -base or TOLVO_BASE_URL\n";
  // The three runs reach the network by different ways: a one-shot that has to look up a model
  // first, one that has its model named, and the plain model listing.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-p", "hi"}, {"-model", "m", "-p", "hi"}, {"models"}}) {
    const auto result = run(args, "", env);
    EXPECT_EQ(result.status, 1) << args.front();
    EXPECT_EQ(result.err, refusal) << args.front();
  }
  EXPECT_TRUE(service.requests().empty());

  // The scheme's letter case does not matter.
  const auto upper = run(
      {"models"}, "",
      {{"TOLVO_BASE_URL", "HTTP://127.0.0.1:" + std::to_string(service.port()) + "/v1"}, {"TOLVO_API_KEY", "tv_k"}});
  EXPECT_EQ(upper.status, 0) << upper.err;
  EXPECT_EQ(upper.out, "tolvo-large\ntolvo-small\n");
}

}  // namespace
}  // namespace tolvo
