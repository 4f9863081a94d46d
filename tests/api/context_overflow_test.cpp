// Recognising a refusal for a conversation too long for the model's window,
// from error bodies shaped like those of the common OpenAI-compatible
// servers, and the same refusal through the chat client.
#include "api/context_overflow.h"

#include <gtest/gtest.h>

#include "api/chat_stream.h"
#include "support/json_tree.h"
#include "support/mock_service.h"
#include "support/quiet_sink.h"

namespace tolvo {
namespace {

// These two values can share a column with real window sizes because no window is zero or
// negative. Through value_or(unnamed), an overflow without a window becomes -1, so a single
// comparison covers rows with and without a named size.
constexpr std::int64_t unnamed = -1;  // an overflow whose window is not named
constexpr std::int64_t none = 0;      // not an overflow

// The rows pin down how status, code and wording combine. On 400 either the code, in any letter
// case, or the wording is enough; the 413 rows count as overflows even with a rate-limit code or
// an HTML page; on 500 and 429 neither wording nor code counts. Where a message holds several
// numbers the limit is wanted, not the size of the request: "208315 tokens > 200000 maximum" gives
// 200000, and "131,072" is read across its comma as 131072. A limit of 12 is still an overflow,
// but its number is dropped.
TEST(ContextOverflow, ErrorBodiesOfCommonServers) {
  const struct {
    const char* server;
    int status;
    std::string body;
    std::int64_t window;
  } cases[] = {
      {"hosted, with code", 400,
       R"({"error":{"message":"This model's maximum context length is 2000 tokens. However, your messages resulted in 4413 tokens. Please reduce the length of the messages.","type":"invalid_request_error","param":"messages","code":"context_length_exceeded"}})",
       2000},
      {"code alone", 400, R"({"error":{"message":"Bad request","code":"context_length_exceeded"}})", unnamed},
      {"code in other case", 400, R"({"error":{"message":"","code":"CONTEXT_LENGTH_EXCEEDED"}})", unnamed},
      {"serving engine", 400,
       R"({"object":"error","message":"This model's maximum context length is 32768 tokens. However, you requested 33000 tokens (32000 in the messages, 1000 in the completion). Please reduce the length of the messages or completion.","type":"BadRequestError","param":null,"code":400})",
       32768},
      {"local server, context size", 400,
       R"({"error":{"code":400,"message":"the request exceeds the available context size, try increasing it","type":"exceed_context_size_error","n_prompt_tokens":5120,"n_ctx":4096}})",
       4096},
      {"local server, newer wording", 400,
       R"({"error":{"code":400,"message":"request (5120 tokens) exceeds the available context size (4096 tokens), try increasing it","type":"exceed_context_size_error"}})",
       4096},
      {"messages API proxy", 400,
       R"({"type":"error","error":{"type":"invalid_request_error","message":"prompt is too long: 208315 tokens > 200000 maximum"}})",
       200000},
      {"desktop model runner", 400,
       R"({"error":"Trying to keep the first 5210 tokens when context the overflows. However, the model is loaded with context length of only 4096 tokens, which is not enough. Try to load the model with a larger context length, or provide a shorter input"})",
       4096},
      {"router", 400,
       R"({"error":{"message":"This endpoint's maximum context length is 131,072 tokens. However, you requested about 140,221 tokens (140,221 of text input). Please reduce the length of either one.","code":400}})",
       131072},
      {"mixture host", 400,
       R"({"object":"error","message":"Prompt contains 40123 tokens and 0 draft tokens, too large for model with 32768 maximum context length","type":"invalid_request_message_error","code":3051})",
       32768},
      {"multimodal host", 400,
       R"([{"error":{"code":400,"message":"The input token count (1200000) exceeds the maximum number of tokens allowed (1048576).","status":"INVALID_ARGUMENT"}}])",
       1048576},
      {"inference gateway", 400,
       R"({"error":"Input validation error: `inputs` tokens + `max_new_tokens` must be <= 8192. Given: 9000 `inputs` tokens and 512 `max_new_tokens`","error_type":"validation"})",
       8192},
      {"grok-like", 400,
       R"({"code":"Client specified an invalid argument","error":"This model's maximum prompt length is 131072 but the request contains 140000 tokens."})",
       131072},
      {"too many tokens", 400,
       R"({"message":"too many tokens: total number of tokens in the prompt cannot exceed 4081 - received 5000. Try using a shorter prompt"})",
       4081},
      {"context window, plain text", 400, "Input is too long for the model's context window.", unnamed},
      {"413 with code", 413,
       R"({"error":{"message":"Request too large for model in organization on tokens per minute (TPM): Limit 6000, Requested 9150, please reduce your message size and try again.","type":"tokens","code":"rate_limit_exceeded"}})",
       unnamed},
      {"413 from a proxy", 413, "<html><head><title>413 Request Entity Too Large</title></head></html>", unnamed},
      {"detail member", 400, R"({"detail":"Prompt is too long for this model"})", unnamed},
      // Not overflows.
      {"wording on another status", 500, R"({"error":{"message":"maximum context length is 2000 tokens"}})", none},
      {"code on 429", 429, R"({"error":{"message":"slow down","code":"context_length_exceeded"}})", none},
      {"other bad request", 400,
       R"({"error":{"message":"Invalid value for 'tool_choice'","type":"invalid_request_error","code":"invalid_value"}})",
       none},
      {"empty body", 400, "", none},
      {"a number too small to be a window", 400, R"({"error":"maximum context length is 12 tokens"})", unnamed},
  };
  for (const auto& c : cases) {
    const auto overflow = overflowFromReply(c.status, c.body);
    // Rows that are no overflow must give an empty result. The continue keeps them away from the
    // checks below, which need a value to look into.
    if (c.window == none) {
      EXPECT_FALSE(overflow) << c.server;
      continue;
    }
    // This is an assertion rather than an expectation because the next line dereferences the
    // result. A missing overflow therefore ends the test at that row, and later rows do not run.
    ASSERT_TRUE(overflow) << c.server;
    EXPECT_EQ(overflow->window.value_or(unnamed), c.window) << c.server;
  }
}

// An error inside a stream has no status to go by, so message and code decide alone. Wording with
// an empty code is enough, and so is the code with a message that says nothing; an unrelated code
// such as server_error does not turn a dropped connection into an overflow.
TEST(ContextOverflow, ErrorsInsideTheStream) {
  const struct {
    std::string message, code;
    std::int64_t window;
  } cases[] = {
      {"This model's maximum context length is 8192 tokens. However, your messages resulted in 9001 tokens.", "", 8192},
      {"Request failed", "context_length_exceeded", unnamed},
      {"the upstream connection dropped", "", none},
      {"the upstream connection dropped", "server_error", none},
  };
  for (const auto& c : cases) {
    const auto overflow = overflowFromStreamError(c.message, c.code);
    if (c.window == none) {
      EXPECT_FALSE(overflow) << c.message;
      continue;
    }
    // As above, the result must hold a value before its window is read.
    ASSERT_TRUE(overflow) << c.message;
    EXPECT_EQ(overflow->window.value_or(unnamed), c.window) << c.message;
  }
}

// The chat client marks the refusal whether it comes as a status or inside
// the stream, and keeps the user's wording of the error as it was.
TEST(ContextOverflow, TheChatClientMarksTheRefusal) {
  test::mockService service;
  service.queueChat(test::answer(
      400, R"({"error":{"message":"This model's maximum context length is 2000 tokens. However, your messages )"
           R"(resulted in 4413 tokens.","code":"context_length_exceeded"}})"));
  service.queueChat(test::eventStream(
      {test::chunk::content("Hel"),
       R"({"error":{"message":"prompt is too long: 9000 tokens > 8000 maximum","code":"context_length_exceeded"}})"}));
  service.queueChat(test::eventStream({test::chunk::error("upstream went away")}));
  service.queueChat(test::answer(400, R"({"error":{"message":"bad tool schema"}})"));
  Config config;
  config.BaseURL = service.baseURL();
  config.APIKey = "tv_key";
  const std::vector<Message> conversation{makeMessage("user", "hi")};
  test::quietSink sink;
  const auto send = [&] { return streamChat(cancelContext(), config, conversation, {}, sink); };

  const chatReply status = send();
  ASSERT_TRUE(status.error && status.overflow);
  EXPECT_EQ(status.overflow->window, 2000);
  EXPECT_EQ(status.error->message,
            "Tolvo returned 400: This model's maximum context length is 2000 tokens. However, "
            "your messages resulted in 4413 tokens.");
  const chatReply inStream = send();
  ASSERT_TRUE(inStream.error && inStream.overflow);
  EXPECT_EQ(inStream.overflow->window, 8000);
  const chatReply otherInStream = send();
  EXPECT_TRUE(otherInStream.error && !otherInStream.overflow);
  const chatReply otherStatus = send();
  EXPECT_TRUE(otherStatus.error && !otherStatus.overflow);
}

// The mock service's context window: it counts each request, refuses one
// that does not fit as hosted services do, and reports what it counted.
TEST(ContextOverflow, TheTestServicesWindow) {
  test::mockService service;
  service.limitContext(2000);
  service.queueChat(test::textReply("fits"));
  Config config;
  config.BaseURL = service.baseURL();
  config.APIKey = "tv_key";
  test::quietSink sink;
  const std::vector<Message> small{makeMessage("user", "hi", {"data:image/png;base64," + std::string(90'000, 'A')})};
  const std::vector<Message> large{makeMessage("user", std::string(9000, 'x'))};

  const chatReply accepted = streamChat(cancelContext(), config, small, {}, sink);
  ASSERT_FALSE(accepted.error) << accepted.error->message;
  ASSERT_TRUE(accepted.usage);
  const std::int64_t counted = service.requests().at(0).tokens;
  EXPECT_EQ(counted, test::countRequestTokens(service.requests().at(0).body));
  EXPECT_GT(counted, 1500);  // the image counts its fixed cost, not its 90,000 bytes
  EXPECT_LT(counted, 1700);
  EXPECT_EQ(accepted.usage->PromptTokens, counted);

  const chatReply refused = streamChat(cancelContext(), config, large, {}, sink);
  ASSERT_TRUE(refused.error && refused.overflow);
  EXPECT_EQ(refused.error->status, 400);
  EXPECT_EQ(refused.overflow->window, 2000);
  const std::int64_t tooMany = service.requests().at(1).tokens;
  EXPECT_GT(tooMany, 2000);
  EXPECT_EQ(refused.error->message,
            "Tolvo returned 400: This model's maximum context length is 2000 tokens. However, "
            "your messages resulted in " +
                std::to_string(tooMany) + " tokens. Please reduce the length of the messages.");
  const json::Value body = test::parseJson(test::overflowBody(2000, tooMany));
  EXPECT_EQ(test::member(*test::member(body, "error"), "code")->asString(), "context_length_exceeded");
}

}  // namespace
}  // namespace tolvo
