#pragma once
// A scripted stand-in for the Tolvo service: a real HTTP (or HTTPS) server
// on 127.0.0.1 at an ephemeral port. It answers POST .../chat/completions
// from a queue of scripted event streams (one per request, in order), any
// other route from fixed answers, and records every request it receives.
//
//   test::mockService service;
//   service.queueChat(test::textReply("Hello"));
//   service.queueChat(test::eventStream({test::chunk::toolCall(0, "c1", "read_file", R"({"path":"a"})")}));
//   config.BaseURL = service.baseURL();
//   ... drive the client ...
//   EXPECT_EQ(service.requests().at(0).path, "/v1/chat/completions");
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvo::test {

// One request as the service received it.
struct receivedRequest {
  std::string method;
  std::string path;                                          // as sent, for example "/v1/models"
  std::vector<std::pair<std::string, std::string>> headers;  // as sent, without the server's own additions
  std::string body;
  int remotePort = 0;       // the client's port: equal for requests on one connection
  std::int64_t tokens = 0;  // a chat request's size as a context window counts it (see limitContext)

  // The value of header `name` (any letter case); empty when absent.
  std::string header(std::string_view name) const;
};

// What the service answers to one request.
struct mockReply {
  enum class ending {
    complete,  // finish the body normally
    stall,     // keep the connection open and send nothing more until the mock stops
    drop,      // close the connection in the middle of the body
    // Send nothing more until the client closes the connection, as a client
    // does that stops reading by itself; one that does not is given
    // `closePatience`, then the body is finished. See closedAfter().
    awaitClose,
    pings,  // send ": ping" comments, and nothing else, until the mock stops or the client leaves
  };
  static constexpr std::chrono::seconds closePatience{20};
  int status = 200;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;  // sent besides the content type
  std::vector<std::string> pieces;                           // the body, each piece written and flushed on its own
  std::chrono::milliseconds pause{0};                        // wait before every piece but the first
  bool stallBeforeAnswer = false;                            // not even a status line until the mock stops
  // Before this piece the body waits until the stalls are released: what
  // came before it is with the client, the rest is not.
  std::optional<std::size_t> holdBefore;
  ending end = ending::complete;
};

// Payloads of stream events (the JSON after "data: "), shaped like the
// service's chunks.
namespace chunk {
std::string content(std::string_view text);
// Thinking in "reasoning_content", or in the delta member `field`.
std::string reasoning(std::string_view text);
std::string reasoningIn(std::string_view field, std::string_view text);
std::string toolCall(int index, std::string_view id, std::string_view name, std::string_view arguments);
std::string usage(long long prompt, long long completion, long long total, long long reasoningTokens = -1);
std::string error(std::string_view message);
}  // namespace chunk

// An event stream: one "data: <payload>" event per payload, then
// "data: [DONE]".
mockReply eventStream(std::vector<std::string> payloads);
// A complete answer: `text` streamed in small pieces, then a usage event.
mockReply textReply(std::string_view text);
// The ways servers stream a thinking model's thoughts.
enum class thinkingServer {
  deepSeek,    // "reasoning_content" (also llama.cpp's server, SGLang)
  vllm,        // "reasoning" (also OpenRouter)
  inlineTags,  // <think>…</think> at the start of the content, as a server without a reasoning parser
};
// A thinking reply as `server` streams it: `thinking` (when non-empty), then
// `text` (when non-empty), each in pieces of `piece` bytes (whole
// characters), then the `after` payloads (tool calls), then a usage event
// counting `reasoningTokens` as thinking.
mockReply thinkingReply(thinkingServer server, std::string_view thinking, std::string_view text,
                        std::vector<std::string> after = {}, std::size_t piece = 4, long long reasoningTokens = 7);
// DeepSeek's refusal of a request that left out the thinking of a reply
// that called tools in the current turn.
inline constexpr std::string_view missingThinkingMessage =
    "The `reasoning_content` in the thinking mode must be passed back to the API.";
std::string missingThinkingBody();
// Whether a chat request's body breaks DeepSeek's rule: a reply with tool
// calls after the last user message without its "reasoning_content".
bool lacksThinkingBack(std::string_view body);

// What some servers' chat templates demand of a conversation.
enum class chatTemplateRule {
  singleSystemMessage,  // at most one system message, and only first
  alternation,          // after it, user and assistant take turns (a reply's tool results belong to it)
};
// The refusal a template with that rule gives a request that breaks it (its
// 400 body), or none when the request keeps it.
std::optional<std::string> templateRefusal(chatTemplateRule rule, std::string_view body);

// An answer with this status and body.
mockReply answer(int status, std::string body, std::string contentType = "application/json");
// The tokens a context window counts for a chat request's body: its bytes at
// four a token, except that each image's data URL counts 1,500 whatever its
// size, as services bill images.
std::int64_t countRequestTokens(std::string_view body);
// The 400 body of a service refusing a request of `tokens` for a `window`.
std::string overflowBody(std::int64_t window, std::int64_t tokens);
// The /models body listing these ids in order.
std::string modelsBody(const std::vector<std::string>& ids);

struct mockOptions {
  // Serve HTTPS with this certificate chain and key (PEM) instead of HTTP.
  std::optional<std::pair<std::string, std::string>> tlsCertificateAndKey;
  // Keep connections open between requests (idle ones for a second). Off by
  // default: every answer closes its connection, so stopping the mock never
  // waits for an idle client.
  bool keepAlive = false;
};

class mockService {
 public:
  mockService();
  explicit mockService(const mockOptions& options);
  ~mockService();  // ends every stall, stops the server and waits for it
  mockService(const mockService&) = delete;
  mockService& operator=(const mockService&) = delete;

  // "http://127.0.0.1:<port>/v1" (https for a TLS mock).
  std::string baseURL() const;
  int port() const;

  // The next answer to POST /v1/chat/completions. With the queue empty the
  // service answers 500 "mock service: no scripted reply left".
  void queueChat(mockReply reply);
  // The answer to every `method` request for `path` (below /v1), replacing
  // an earlier one. By default GET /models lists "tolvo-large" and
  // "tolvo-small" and GET /usage reports an allowance; other routes are 404.
  void serve(std::string method, std::string path, mockReply reply);

  // Gives the model a context window of `tokens`: a chat request that counts
  // more (countRequestTokens) is answered 400 with overflowBody and takes no
  // scripted reply; an accepted event stream ends with a usage event that
  // reports the counted prompt tokens.
  void limitContext(std::int64_t tokens);
  // Plays DeepSeek in thinking mode: a chat request that lacksThinkingBack
  // is answered 400 with missingThinkingBody and takes no scripted reply.
  void requireThinkingBack();
  // Plays a server whose chat template has `rule`: a chat request that
  // breaks it is answered 400 with the template's refusal and takes no
  // scripted reply. Rules add up.
  void requireTemplate(chatTemplateRule rule);
  // Chat requests the queue does not answer are answered by `respond`.
  void respondWith(std::function<mockReply(const receivedRequest&)> respond);

  // Every request received so far, in arrival order.
  std::vector<receivedRequest> requests() const;
  // Waits until at least `count` requests arrived; false after `timeout`.
  bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // Waits until `count` answers ending in awaitClose have ended and returns,
  // for each in the order they began, how many bytes of its body had been
  // sent when the client closed the connection; nothing for one whose client
  // kept reading until the patience ran out.
  std::vector<std::optional<std::size_t>> closedAfter(std::size_t count) const;

  // Ends every stall (present and future) at once.
  void releaseStalls();

  struct impl;

 private:
  std::unique_ptr<impl> impl_;
};

}  // namespace tolvo::test
