/*
 * Plays the chat service over HTTP or TLS on a local port, with replies scripted by the test. Each
 * request is matched to a reply, recorded, and then answered, either in one go or piece by piece
 * with pauses, stalls or a dropped connection. The test thread scripts and inspects while server
 * threads answer, so both sides share one mutex and one condition variable. The builders at the
 * top produce the event payloads and error bodies those replies are made of. Releasing the stalls
 * is final and has to come before the server is stopped.
 */
#include "support/mock_service.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <httplib.h>
#include <openssl/pem.h>

#include "util/json_reader.h"
#include "util/json_writer.h"
#include "util/strings.h"
#include "util/utf8.h"

namespace tolvo::test {

// Compares names without regard to case and returns the first match; an absent header and an empty
// one look the same.
std::string receivedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (toLower(key) == toLower(name)) return value;
  }
  return {};
}

namespace chunk {
namespace {

// The envelope every chunk of the service carries, with one choice whose
// delta `writeDelta` fills.
template <class Delta>
std::string streamChunk(Delta writeDelta) {
  std::string out;
  json::Writer w(out);
  w.beginObject();
  w.key("id").string("chatcmpl-mock").key("object").string("chat.completion.chunk");
  w.key("created").integer(1700000000).key("model").string("tolvo-large");
  w.key("choices").beginArray().beginObject().key("index").integer(0);
  w.key("delta").beginObject();
  // `writeDelta` runs with the delta object open and must close whatever it opens itself, but not
  // the delta.
  writeDelta(w);
  w.endObject();
  w.key("finish_reason").null().endObject().endArray();
  w.endObject();
  return out;
}

}  // namespace

std::string content(std::string_view text) {
  return streamChunk([&](json::Writer& w) { w.key("content").string(text); });
}

std::string reasoning(std::string_view text) { return reasoningIn("reasoning_content", text); }

std::string reasoningIn(std::string_view field, std::string_view text) {
  return streamChunk([&](json::Writer& w) { w.key(field).string(text); });
}

// An empty id or name is left out, which is how a call is split over chunks: toolCall(0, "c1",
// "read", "{\"pa") opens it, and toolCall(0, "", "", "th\":1}") carries on its arguments under the
// same index.
std::string toolCall(int index, std::string_view id, std::string_view name, std::string_view arguments) {
  return streamChunk([&](json::Writer& w) {
    w.key("tool_calls").beginArray().beginObject().key("index").integer(index);
    if (!id.empty()) w.key("id").string(id).key("type").string("function");
    w.key("function").beginObject();
    if (!name.empty()) w.key("name").string(name);
    w.key("arguments").string(arguments).endObject();
    w.endObject().endArray();
  });
}

// The choices are empty, so this event carries only counts. A negative `reasoningTokens` leaves
// the details out, while 0 is still written.
std::string usage(long long prompt, long long completion, long long total, long long reasoningTokens) {
  std::string out;
  json::Writer w(out);
  w.beginObject().key("id").string("chatcmpl-mock").key("choices").beginArray().endArray();
  w.key("usage").beginObject().key("prompt_tokens").integer(prompt).key("completion_tokens").integer(completion);
  w.key("total_tokens").integer(total);
  if (reasoningTokens >= 0)
    w.key("completion_tokens_details").beginObject().key("reasoning_tokens").integer(reasoningTokens).endObject();
  w.endObject().endObject();
  return out;
}

std::string error(std::string_view message) {
  std::string out;
  json::Writer w(out);
  w.beginObject().key("error").beginObject().key("message").string(message);
  w.key("type").string("server_error").endObject().endObject();
  return out;
}

}  // namespace chunk

mockReply eventStream(std::vector<std::string> payloads) {
  mockReply reply;
  reply.contentType = "text/event-stream";
  for (const std::string& payload : payloads) reply.pieces.push_back("data: " + payload + "\n\n");
  // The end marker has to stay the last piece: reportPromptTokens inserts its event just before
  // it.
  reply.pieces.push_back("data: [DONE]\n\n");
  return reply;
}

namespace {

// `text` in pieces of about `pieceBytes`, whole characters each.
std::vector<std::string_view> piecesOf(std::string_view text, std::size_t pieceBytes) {
  std::vector<std::string_view> pieces;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Adds whole characters until the piece has at least `pieceBytes` bytes, so it can run over:
    // with 4 and three-byte characters, a piece holds two of them, 6 bytes. `pieceBytes` must be
    // at least 1, or `pos` would never advance.
    std::size_t end = pos;
    while (end < text.size() && end - pos < pieceBytes) end += utf8::decode(text, end).length;
    pieces.push_back(text.substr(pos, end - pos));
    pos = end;
  }
  return pieces;
}

}  // namespace

// Sends the thinking either in a field of its own or, for inlineTags, in front of the text within
// the content. Order is thinking, text, `after`, then usage: 7 reasoning tokens give 17 completion
// tokens and 37 in total.
mockReply thinkingReply(thinkingServer server, std::string_view thinking, std::string_view text,
                        std::vector<std::string> after, std::size_t piece, long long reasoningTokens) {
  std::vector<std::string> payloads;
  std::string inlined;
  if (server == thinkingServer::inlineTags && !thinking.empty())
    inlined = "<think>\n" + std::string(thinking) + "\n</think>\n\n";
  inlined += text;
  if (server != thinkingServer::inlineTags) {
    const std::string_view field = server == thinkingServer::deepSeek ? "reasoning_content" : "reasoning";
    for (std::string_view part : piecesOf(thinking, piece)) payloads.push_back(chunk::reasoningIn(field, part));
  }
  const std::string_view content = server == thinkingServer::inlineTags ? std::string_view(inlined) : text;
  // Tags are cut like any other text: with pieces of 4 bytes, "<think>" arrives as "<thi" and
  // "nk>" plus a newline, so the client has to join them.
  for (std::string_view part : piecesOf(content, piece)) payloads.push_back(chunk::content(part));
  for (std::string& payload : after) payloads.push_back(std::move(payload));
  payloads.push_back(chunk::usage(20, 10 + reasoningTokens, 30 + reasoningTokens, reasoningTokens));
  return eventStream(std::move(payloads));
}

std::string missingThinkingBody() {
  std::string out;
  json::Writer w(out);
  w.beginObject().key("error").beginObject().key("message").string(missingThinkingMessage);
  w.key("type").string("invalid_request_error").key("param").null().key("code").string("invalid_request_error");
  w.endObject().endObject();
  return out;
}

// Returns the error body when the messages break `rule`, and nullopt when they pass.
std::optional<std::string> templateRefusal(chatTemplateRule rule, std::string_view body) {
  simdjson::dom::parser parser;
  auto document = json::parseDocument(parser, body);
  json::DomObject root;
  simdjson::dom::array messages;
  // simdjson's get() returns an error code, so a true result means the value is missing or of
  // another type.
  if (!document || document->get_object().get(root) || root["messages"].get_array().get(messages))
    return "{\"error\": {\"message\": \"no messages\"}}";
  std::vector<std::string> roles;
  for (json::DomElement element : messages) {
    std::string_view role;
    // A message without a role gets an empty one, which the alternation check below counts as the
    // assistant's side.
    roles.emplace_back(element["role"].get_string().get(role) ? "" : role);
  }
  if (rule == chatTemplateRule::singleSystemMessage) {
    for (std::size_t i = 1; i < roles.size(); ++i)
      if (roles[i] == "system")
        return "{\"error\": {\"message\": \"System message must be at the beginning.\", \"type\": "
               "\"invalid_request_error\"}}";
    return std::nullopt;
  }
  // A reply's tool results, and the replies that follow them, are the
  // assistant's side of one turn.
  std::string side;
  // One leading system message is skipped. The sides of user, assistant, tool, assistant, user are
  // then user, assistant three times, user, which passes; two user messages in a row, or a start
  // with anything but user, are refused.
  for (std::size_t i = roles.empty() || roles[0] != "system" ? 0 : 1; i < roles.size(); ++i) {
    const std::string now = roles[i] == "user" ? "user" : "assistant";
    if (side.empty() ? now != "user" : (now == side && now == "user"))
      return "{\"error\": {\"message\": \"Conversation roles must alternate user/assistant/user/assistant/...\", "
             "\"type\": \"invalid_request_error\"}}";
    side = now;
  }
  return std::nullopt;
}

// Looks for an assistant message with tool calls but no string "reasoning_content" from the last
// user message on. Earlier turns are not checked, and an empty string counts as given back. A body
// without a message array yields false, so it is not refused on this ground.
bool lacksThinkingBack(std::string_view body) {
  simdjson::dom::parser parser;
  auto document = json::parseDocument(parser, body);
  json::DomObject root;
  simdjson::dom::array messages;
  if (!document || document->get_object().get(root) || root["messages"].get_array().get(messages)) return false;
  // These objects point into the parser's memory, so `parser` has to outlive them. Array elements
  // that are not objects are left out.
  std::vector<json::DomObject> all;
  for (json::DomElement element : messages) {
    json::DomObject object;
    if (!element.get_object().get(object)) all.push_back(object);
  }
  const auto text = [](json::DomObject object, std::string_view name) {
    std::string_view value;
    return object[name].get_string().get(value) ? std::string_view() : value;
  };
  // Without a user message this stays 0 and the whole list is checked.
  std::size_t lastUser = 0;
  for (std::size_t i = 0; i < all.size(); ++i)
    if (text(all[i], "role") == "user") lastUser = i;
  for (std::size_t i = lastUser; i < all.size(); ++i) {
    simdjson::dom::array calls;
    const bool calledTools = !all[i]["tool_calls"].get_array().get(calls) && calls.size() > 0;
    std::string_view thinking;
    const bool gaveBack = !all[i]["reasoning_content"].get_string().get(thinking);
    if (text(all[i], "role") == "assistant" && calledTools && !gaveBack) return true;
  }
  return false;
}

mockReply textReply(std::string_view text) {
  std::vector<std::string> payloads;
  for (std::string_view part : piecesOf(text, 4)) payloads.push_back(chunk::content(part));
  // Taken before the usage event is added, so it counts content pieces only: "Hello world" makes 3
  // pieces and reports 12, 3 and 15 tokens.
  const auto pieces = static_cast<long long>(payloads.size());
  payloads.push_back(chunk::usage(12, pieces, 12 + pieces));
  return eventStream(std::move(payloads));
}

mockReply answer(int status, std::string body, std::string contentType) {
  mockReply reply;
  reply.status = status;
  reply.contentType = std::move(contentType);
  reply.pieces.push_back(std::move(body));
  return reply;
}

// Estimates one token per four bytes, rounded up, and a flat 1500 per image in place of its data.
// A body of 3002 bytes with one 1000-byte image URL gives (2002 + 3) / 4 = 501, plus 1500, so
// 2001.
std::int64_t countRequestTokens(std::string_view body) {
  constexpr std::int64_t imageTokens = 1500;
  std::size_t imageBytes = 0;
  std::int64_t images = 0;
  for (std::size_t at = body.find("data:image/"); at != std::string_view::npos; at = body.find("data:image/", at)) {
    // An image runs to the next quote; without one, find() gives npos and min() turns that into
    // the end of the body.
    const std::size_t end = std::min(body.find('"', at), body.size());
    imageBytes += end - at;
    ++images;
    at = end;
  }
  return static_cast<std::int64_t>((body.size() - imageBytes + 3) / 4) + images * imageTokens;
}

std::string overflowBody(std::int64_t window, std::int64_t tokens) {
  std::string out;
  json::Writer w(out);
  w.beginObject().key("error").beginObject();
  w.key("message").string("This model's maximum context length is " + std::to_string(window) +
                          " tokens. However, your messages resulted in " + std::to_string(tokens) +
                          " tokens. Please reduce the length of the messages.");
  w.key("type").string("invalid_request_error").key("param").string("messages");
  w.key("code").string("context_length_exceeded").endObject().endObject();
  return out;
}

std::string modelsBody(const std::vector<std::string>& ids) {
  std::string out;
  json::Writer w(out);
  w.beginObject().key("object").string("list").key("data").beginArray();
  for (const std::string& id : ids) {
    w.beginObject().key("id").string(id).key("object").string("model").key("display_name").string(id).endObject();
  }
  w.endArray().endObject();
  return out;
}

// The state shared by the test's thread and the server's threads. Server, port and TLS flag are
// set before the listener starts; the members declared after the mutex and the condition variable
// are accessed under that mutex.
struct mockService::impl {
  std::unique_ptr<httplib::Server> server;
  std::thread listener;
  int port = 0;
  bool tls = false;

  mutable std::mutex mutex;
  // Signalled when a request is recorded, when an awaitClose answer has ended and when stalls are
  // released; each waiter checks its own condition.
  mutable std::condition_variable changed;
  std::deque<mockReply> chatQueue;
  // Keyed by method and the path below "/v1".
  std::map<std::pair<std::string, std::string>, mockReply> routes;
  std::vector<receivedRequest> received;
  std::vector<std::optional<std::size_t>> closes;  // of answers ending in awaitClose
  // `closesBegun` hands out the slots in `closes`, while `closesEnded` is what closedAfter waits
  // on.
  std::size_t closesBegun = 0, closesEnded = 0;
  // Never set back, so once released, later stalls and pauses return at once.
  bool released = false;
  std::optional<std::int64_t> window;
  bool thinkingBack = false;
  std::vector<chatTemplateRule> templateRules;
  std::function<mockReply(const receivedRequest&)> respond;

  // Waits for `pause`, cut short when stalls are released.
  void sleep(std::chrono::milliseconds pause) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, pause, [&] { return released; });
  }
  bool isReleased() {
    std::lock_guard lock(mutex);
    return released;
  }
  void stall() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return released; });
  }

  // Waits for the client to close the connection: true when it did.
  bool closedByClient(httplib::DataSink& sink) {
    // A client closing its connection does not signal `changed`, so the socket is polled about
    // every 10 ms. Release or the end of the patience gives false.
    const auto giveUp = std::chrono::steady_clock::now() + mockReply::closePatience;
    while (std::chrono::steady_clock::now() < giveUp) {
      if (!sink.is_writable()) return true;
      std::unique_lock lock(mutex);
      if (changed.wait_for(lock, std::chrono::milliseconds(10), [&] { return released; })) return false;
    }
    return false;
  }

  // Notes how an answer ending in awaitClose ended, in the order they began.
  void noteClose(std::size_t slot, std::optional<std::size_t> sentBytes) {
    {
      std::lock_guard lock(mutex);
      // Answers may end in another order than they began: if slot 2 ends first, the list grows to
      // 3 and slots 0 and 1 stay empty until their answers end.
      if (closes.size() <= slot) closes.resize(slot + 1);
      closes[slot] = sentBytes;
      ++closesEnded;
    }
    changed.notify_all();
  }

  // Within the window, the stream's last usage event reports what was counted.
  static void reportPromptTokens(mockReply& reply, std::int64_t tokens) {
    if (reply.status != 200 || reply.contentType != "text/event-stream" || reply.pieces.empty()) return;
    // end() - 1 is the end marker, so the new event follows any usage the script sent and comes
    // before the stream's end.
    reply.pieces.insert(reply.pieces.end() - 1, "data: " + chunk::usage(tokens, 10, tokens + 10) + "\n\n");
  }

  // Checks the window first, then the thinking, then the template rules in the order they were
  // added. A refusal returns before the queue is touched, so the scripted reply is still there for
  // the next request. The queue goes before the responder, which is asked only when the queue is
  // empty.
  mockReply chatReplyFor(receivedRequest& request) {
    std::unique_lock lock(mutex);
    if (window) {
      // Kept in the request itself, so the recorded request carries the count as well.
      request.tokens = countRequestTokens(request.body);
      if (request.tokens > *window) return answer(400, overflowBody(*window, request.tokens));
    }
    if (thinkingBack && lacksThinkingBack(request.body)) return answer(400, missingThinkingBody());
    for (const chatTemplateRule rule : templateRules)
      if (auto refusal = templateRefusal(rule, request.body)) return answer(400, std::move(*refusal));
    mockReply reply;
    if (!chatQueue.empty()) {
      reply = std::move(chatQueue.front());
      chatQueue.pop_front();
    } else if (respond) {
      // The responder is copied and called without the lock, so it may use the service's own
      // methods, such as requests(), which take the same mutex, and so other requests are not held
      // up meanwhile.
      const auto responder = respond;
      lock.unlock();
      reply = responder(request);
      lock.lock();
    } else {
      return answer(500, "mock service: no scripted reply left", "text/plain");
    }
    if (window) reportPromptTokens(reply, request.tokens);
    return reply;
  }

  mockReply replyFor(receivedRequest& request) {
    if (request.method == "POST" && request.path.ends_with("/chat/completions")) return chatReplyFor(request);
    std::lock_guard lock(mutex);
    std::string_view below = request.path;
    // "/v1/models" and "/models" both find the route "/models".
    if (below.starts_with("/v1")) below.remove_prefix(3);
    const auto route = routes.find({request.method, std::string(below)});
    if (route == routes.end())
      return answer(404, "mock service: no route " + request.method + " " + request.path, "text/plain");
    // A copy, so a route answers any number of times, unlike a queued reply, which is used up.
    return route->second;
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    receivedRequest request{req.method, req.path, {}, req.body, req.remote_port};
    for (const auto& [name, value] : req.headers) {
      // The server adds the peer's and its own address as pseudo headers.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
      request.headers.emplace_back(name, value);
    }
    // The reply is picked before the request is recorded, so a test that wakes from
    // waitForRequests knows this request has already taken its reply from the queue.
    mockReply reply = replyFor(request);
    {
      std::lock_guard lock(mutex);
      received.push_back(std::move(request));
    }
    changed.notify_all();

    if (reply.stallBeforeAnswer) stall();
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    // A complete reply of at most one piece is sent as an ordinary body with its length; pauses
    // and holds apply only to the chunked path below.
    const bool simple = reply.pieces.size() <= 1 && reply.end == mockReply::ending::complete;
    if (simple) {
      res.set_content(reply.pieces.empty() ? std::string() : reply.pieces.front(), reply.contentType);
      return;
    }
    std::optional<std::size_t> closeSlot;
    if (reply.end == mockReply::ending::awaitClose) {
      std::lock_guard lock(mutex);
      closeSlot = closesBegun++;
    }
    // httplib calls this after handle() has returned, so the reply is captured by value. Returning
    // false breaks the connection off; done() ends the body properly.
    res.set_chunked_content_provider(reply.contentType, [this, reply, closeSlot](std::size_t, httplib::DataSink& sink) {
      std::size_t sent = 0;
      for (std::size_t i = 0; i < reply.pieces.size(); ++i) {
        if (i > 0 && reply.pause.count() > 0) sleep(reply.pause);
        // The status and headers have already gone out here, even for piece 0, whereas
        // `stallBeforeAnswer` holds back everything.
        if (reply.holdBefore == i) stall();
        if (!sink.write(reply.pieces[i].data(), reply.pieces[i].size())) {
          // `sent` covers only the pieces written before this one: after pieces of 40 and 60
          // bytes, a failure on the third notes 100. It measures what was written, not what the
          // client read.
          if (closeSlot) noteClose(*closeSlot, sent);
          return false;
        }
        sent += reply.pieces[i].size();
      }
      switch (reply.end) {
        case mockReply::ending::complete: break;
        // Once released, the answer ends normally.
        case mockReply::ending::stall: stall(); break;
        case mockReply::ending::drop: return false;  // closes without the final chunk
        case mockReply::ending::awaitClose:
          if (closedByClient(sink)) {
            noteClose(*closeSlot, sent);
            return false;
          }
          // An empty entry means that the client had not closed by the time the wait ended.
          noteClose(*closeSlot, std::nullopt);
          break;
        case mockReply::ending::pings:
          while (!isReleased()) {
            // A line starting with a colon is a comment in an event stream, so these keep the
            // connection busy without delivering an event.
            constexpr std::string_view ping = ": ping\n\n";
            if (!sink.write(ping.data(), ping.size())) return false;
            sleep(std::chrono::milliseconds(20));
          }
          break;
      }
      sink.done();
      return true;
    });
  }
};

namespace {

// The memory BIOs read straight from the strings without copying them, so both strings must stay
// alive until the PEM data is parsed.
std::unique_ptr<httplib::Server> makeTlsServer(const std::string& certificatePem, const std::string& keyPem) {
  BIO* certBio = BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size()));
  BIO* keyBio = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
  X509* certificate = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
  auto server = std::make_unique<httplib::SSLServer>(certificate, key);  // takes its own references
  X509_free(certificate);
  EVP_PKEY_free(key);
  BIO_free(certBio);
  BIO_free(keyBio);
  return server;
}

}  // namespace

mockService::mockService() : mockService(mockOptions{}) {}

mockService::mockService(const mockOptions& options) : impl_(std::make_unique<impl>()) {
  if (options.tlsCertificateAndKey) {
    impl_->server = makeTlsServer(options.tlsCertificateAndKey->first, options.tlsCertificateAndKey->second);
    impl_->tls = true;
  } else {
    impl_->server = std::make_unique<httplib::Server>();
  }
  // An idle kept-alive connection holds up stop() for the keep-alive time.
  if (options.keepAlive) impl_->server->set_keep_alive_timeout(1);
  else impl_->server->set_keep_alive_max_count(1);
  // Defaults for every service; serve() with the same method and path replaces them.
  impl_->routes[{"GET", "/models"}] = answer(200, modelsBody({"tolvo-large", "tolvo-small"}));
  impl_->routes[{"GET", "/usage"}] = answer(200, R"({"today":1200,"dailyLeft":98800,"weeklyLeft":498800,"bonus":5000,)"
                                                 R"("totalLeft":103800,"dailyLimit":100000,"weeklyLimit":500000})");

  const auto handler = [this](const httplib::Request& req, httplib::Response& res) { impl_->handle(req, res); };
  impl_->server->Get(".*", handler);
  impl_->server->Post(".*", handler);
  impl_->server->Put(".*", handler);
  impl_->server->Delete(".*", handler);
  // Binding comes before the thread starts, so the port is known and baseURL() is usable as soon
  // as the constructor returns.
  impl_->port = impl_->server->bind_to_any_port("127.0.0.1");
  impl_->listener = std::thread([server = impl_->server.get()] { server->listen_after_bind(); });
  // stop() is ignored by a server that is not running yet.
  while (!impl_->server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

mockService::~mockService() {
  // Must come first: an answer still waiting in a stall would keep its server thread busy, and the
  // join below would wait for it.
  releaseStalls();
  impl_->server->stop();
  impl_->listener.join();
}

std::string mockService::baseURL() const {
  return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port) + "/v1";
}

int mockService::port() const { return impl_->port; }

void mockService::queueChat(mockReply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->chatQueue.push_back(std::move(reply));
}

void mockService::limitContext(std::int64_t tokens) {
  std::lock_guard lock(impl_->mutex);
  impl_->window = tokens;
}

void mockService::requireThinkingBack() {
  std::lock_guard lock(impl_->mutex);
  impl_->thinkingBack = true;
}

// Rules add up, and a request has to pass all of them.
void mockService::requireTemplate(chatTemplateRule rule) {
  std::lock_guard lock(impl_->mutex);
  impl_->templateRules.push_back(rule);
}

void mockService::respondWith(std::function<mockReply(const receivedRequest&)> respond) {
  std::lock_guard lock(impl_->mutex);
  impl_->respond = std::move(respond);
}

void mockService::serve(std::string method, std::string path, mockReply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[{std::move(method), std::move(path)}] = std::move(reply);
}

std::vector<receivedRequest> mockService::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->received;
}

// `count` is the total since the service started, not the number of new requests; false means it
// was not reached in time.
bool mockService::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->received.size() >= count; });
}

std::vector<std::optional<std::size_t>> mockService::closedAfter(std::size_t count) const {
  std::unique_lock lock(impl_->mutex);
  // The result of the wait is not looked at: after a timeout the caller gets the entries there
  // are, which may be fewer than `count`.
  impl_->changed.wait_for(lock, mockReply::closePatience + std::chrono::seconds(30),
                          [&] { return impl_->closesEnded >= count; });
  return impl_->closes;
}

void mockService::releaseStalls() {
  {
    // Set under the mutex so that a thread that has just checked the flag and is about to wait
    // cannot miss the notification.
    std::lock_guard lock(impl_->mutex);
    impl_->released = true;
  }
  impl_->changed.notify_all();
}

}  // namespace tolvo::test
