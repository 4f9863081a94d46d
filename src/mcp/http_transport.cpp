#include "mcp/http_transport.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <simdjson.h>

#include "api/http_client.h"
#include "mcp/event_stream.h"
#include "mcp/json_rpc.h"
#include "util/cancel.h"
#include "util/json_scan.h"
#include "util/strings.h"

namespace tolvo::mcp {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view sessionHeader = "Mcp-Session-Id";
constexpr std::string_view versionHeader = "MCP-Protocol-Version";
constexpr std::size_t longestSessionId = 1024;
// What is kept of an error answer's body, for the reason it gives.
constexpr std::size_t longestErrorBody = 4096;
// How long ending the session may hold up the end of the program.
constexpr auto deleteTimeout = 5s;
// A request's answer stream that stays silent this much longer than a call
// may take is ended: the client above has given up on it by then.
constexpr auto quietGrace = 5s;
// The server's own stream is opened again after it ends, this many times
// in a row without a message in between.
constexpr int maxQuietReopens = 3;
constexpr auto reopenPause = 1s;
// The JSON-RPC code of the error this transport answers for a server that
// ended a request's stream without answering it.
constexpr int noAnswerCode = -32603;
// Exchanges under way at once, each on a task of its own: a server that
// sends thousands of requests (pings, say) and keeps the answers' streams
// open would otherwise have as many tasks started.
constexpr std::size_t maxExchanges = 32;

// The headers this transport sets itself; a configured one of the same name
// is left out.
bool ownHeader(std::string_view name) {
  const std::string lower = toLower(name);
  return lower == "accept" || lower == "content-type" || lower == "content-length" || lower == "mcp-session-id" ||
         lower == "mcp-protocol-version";
}

bool isTokenCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The value's bytes go out as written; only a line break or a NUL would
// change what the request says.
bool sendableValue(std::string_view value) { return value.find_first_of(std::string_view("\r\n\0", 3)) == value.npos; }

bool visibleAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x21 && c <= 0x7e; });
}

std::optional<std::int64_t> integerId(std::string_view text) {
  std::int64_t id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return id;
}

// What a message this program sends is, as far as the transport cares.
struct outgoing {
  std::string method;                     // of a request or a notification
  std::optional<std::int64_t> requestId;  // of a request
  std::optional<std::int64_t> cancels;    // the request a notifications/cancelled names

  bool isInitialize() const { return method == "initialize"; }
};

outgoing classify(std::string_view message) {
  simdjson::dom::parser parser;
  const incomingMessage read = readMessage(parser, message);
  outgoing what;
  what.method = read.method;
  if (read.shape == incomingMessage::kind::request) what.requestId = integerId(read.idJson);
  if (read.method == "notifications/cancelled") {
    simdjson::dom::element params;
    std::int64_t id = 0;
    if (parser.parse(read.paramsJson).get(params) == simdjson::SUCCESS &&
        params["requestId"].get_int64().get(id) == simdjson::SUCCESS)
      what.cancels = id;
  }
  return what;
}

// The reason an error answer gives: the JSON-RPC error's message, if any.
std::string errorReason(std::string_view body) {
  simdjson::dom::parser parser;
  simdjson::dom::element answer;
  std::string_view message;
  if (parser.parse(body).get(answer) != simdjson::SUCCESS ||
      answer["error"]["message"].get_string().get(message) != simdjson::SUCCESS)
    return "";
  return std::string(message.substr(0, 200));
}

std::string statusText(int status, std::string_view body) {
  std::string text = "the server answered HTTP " + std::to_string(status);
  if (status == 401 || status == 403) text += "; the \"headers\" of its settings may lack the right credentials";
  if (const std::string reason = errorReason(body); !reason.empty()) text += ": " + reason;
  return text;
}

// One HTTP request and the reading of its answer, on a task of its own.
struct exchange {
  enum class kind { message, listen };
  kind role = kind::message;
  outgoing what;
  bool swallow = false;  // a replayed handshake: nothing of it is passed on
  cancelContext stop;

  std::mutex mu;
  std::condition_variable changed;
  bool answered = false;  // the status is in
  bool finished = false;  // the task is about to end
  int status = 0;
  std::string sessionId;
  std::string errorBody;
  std::optional<netError> failure;
  bool gotAnswer = false;  // the answer to `what.requestId` arrived
  // send() returned before the status came: what goes wrong later is told
  // to the client above as the request's answer.
  bool late = false;
  std::thread task;
};

// What send() learns of a POST.
struct postOutcome {
  int status = 0;
  std::string sessionId;
  std::string errorBody;
  bool sentSession = false;
  std::shared_ptr<exchange> pending;
};

class httpLink;

// Reads one answer: a JSON body, an event stream, or an error's reason.
class answerReader final : public httpResponseSink {
 public:
  answerReader(httpLink& link, exchange& ex, std::chrono::milliseconds quietLimit)
      : link_(link),
        ex_(ex),
        quietLimit_(quietLimit),
        lastHeard_(Clock::now()),
        events_({[this](std::string data) { pass(std::move(data)); }, [this](std::string why) { drop(why); }},
                maxMessageBytes) {}

  void header(std::string_view name, std::string_view value) override {
    if (toLower(name) == toLower(sessionHeader)) sessionId_ = std::string(value.substr(0, longestSessionId + 1));
  }

  void status(int code, std::string_view contentType) override {
    const std::string type = toLower(contentType.substr(0, contentType.find(';')));
    const std::string_view bare = trimSpace(type);
    if (code >= 300) mode_ = mode::error;
    else if (bare == "text/event-stream") mode_ = mode::events;
    else if (bare == "application/json") mode_ = mode::json;
    else mode_ = mode::ignored;
    // Taken before any message of the answer is passed on: the client may
    // answer one of them at once, in the session.
    if (code < 300 && ex_.what.isInitialize()) adoptSession();
    std::lock_guard lock(ex_.mu);
    ex_.status = code;
    ex_.sessionId = sessionId_;
    if (mode_ != mode::error) ex_.answered = true;
    ex_.changed.notify_all();
  }

  bool body(std::string_view bytes) override { return stopsItself(!take(bytes)); }

  bool keepWaiting() override { return stopsItself(ended()); }

  // Called once the transfer is over.
  void finish() {
    if (mode_ == mode::json) {
      if (tooLong_) drop("an answer longer than " + std::to_string(maxMessageBytes) + " bytes");
      else if (!json_.empty()) pass(std::exchange(json_, std::string()));
    }
    if (mode_ != mode::error) return;
    std::lock_guard lock(ex_.mu);
    ex_.errorBody = std::move(json_);
    ex_.answered = true;
  }

  bool heardAnything() const { return heardAnything_; }
  // Whether this reader ended the transfer (an answer in, a stream gone
  // quiet, an answer too long), rather than the server or the network.
  bool stoppedItself() const { return stoppedItself_; }
  bool tooLong() const { return tooLong_; }

 private:
  enum class mode { ignored, json, events, error };

  bool take(std::string_view bytes) {
    switch (mode_) {
      case mode::events: events_.feed(bytes); return !ended();
      case mode::json:
        if (json_.size() + bytes.size() > maxMessageBytes) {
          tooLong_ = true;
          return false;
        }
        json_.append(bytes);
        return true;
      case mode::error:
        json_.append(bytes.substr(0, longestErrorBody - std::min(longestErrorBody, json_.size())));
        return json_.size() < longestErrorBody;
      case mode::ignored:  // neither JSON nor events: nothing in it is a message
        ignored_ += bytes.size();
        return ignored_ < longestErrorBody;
    }
    return false;
  }

  bool stopsItself(bool stop) {
    if (stop) stoppedItself_ = true;
    return !stop;
  }

  bool ended() const {
    std::lock_guard lock(ex_.mu);
    if (ex_.gotAnswer) return true;
    return quietLimit_.count() > 0 && Clock::now() - lastHeard_ > quietLimit_;
  }

  void pass(std::string data);
  void drop(const std::string& why);
  void adoptSession();

  httpLink& link_;
  exchange& ex_;
  std::chrono::milliseconds quietLimit_;
  Clock::time_point lastHeard_;
  simdjson::dom::parser parser_;
  eventStreamReader events_;
  mode mode_ = mode::ignored;
  std::string json_;
  std::string sessionId_;
  std::size_t ignored_ = 0;
  bool tooLong_ = false;
  bool heardAnything_ = false;
  bool stoppedItself_ = false;
};

class httpLink final : public transport {
 public:
  explicit httpLink(serverSettings server) : server_(std::move(server)) {}
  ~httpLink() override { close(); }

  Status start(transportSink sink) override {
    std::lock_guard lock(mu_);
    sink_ = std::move(sink);
    started_ = true;
    return {};
  }

  Status send(std::string_view message) override {
    const outgoing what = classify(message);
    {
      std::lock_guard lock(mu_);
      if (!started_ || closing_ || broken_) return fail(errorKind::io, "the connection to the server is closed");
      if (what.isInitialize()) handshake_ = std::string(message);
      if (what.method == "notifications/initialized") initialized_ = std::string(message);
    }
    auto outcome = post(std::string(message), what, false);
    if (outcome && outcome->status == 404 && outcome->sentSession) {
      // The server forgot the session: a new one, then this message again.
      if (Status renewed = renewSession(); !renewed) return renewed;
      outcome = post(std::string(message), what, false);
    }
    if (!outcome) return outcome.error();
    if (outcome->status >= 300) return fail(errorKind::service, statusText(outcome->status, outcome->errorBody));
    if (what.isInitialize()) {
      if (Status taken = takeSession(outcome->sessionId); !taken) return taken;
    }
    if (what.method == "notifications/initialized") listen();
    if (what.cancels) endStreamOf(*what.cancels);
    return {};
  }

  void setProtocolVersion(std::string_view version) override {
    std::lock_guard lock(mu_);
    version_ = std::string(version);
  }

  void close() override {
    std::lock_guard closeLock(closeMu_);
    bool inSession = false;
    {
      std::lock_guard lock(mu_);
      if (closed_) return;
      closing_ = true;
      inSession = !broken_ && !sessionId_.empty();
    }
    life_.cancel();
    joinAll();
    if (inSession) endSession();
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    reportClosed("the connection was closed");
  }

  std::string_view kind() const override { return "http"; }

  // Passes one message on, unless it belongs to a replayed handshake; notes
  // the answer a request's stream waits for.
  void deliver(exchange& ex, simdjson::dom::parser& parser, std::string text) {
    if (ex.what.requestId) {
      const incomingMessage read = readMessage(parser, text);
      if (read.shape == incomingMessage::kind::response && read.id == ex.what.requestId) {
        std::lock_guard lock(ex.mu);
        ex.gotAnswer = true;
      }
    }
    if (ex.swallow) return;
    std::lock_guard<std::recursive_mutex> lock(sinkMu_);
    if (!closedReported_ && sink_.onMessage) sink_.onMessage(std::move(text));
  }

  // Keeps the session id the server assigned; an error, and nothing kept,
  // for one that could not be sent back as given.
  Status takeSession(const std::string& id) {
    if (id.size() > longestSessionId || !visibleAscii(id))
      return fail(errorKind::service, "the server's session id is not a short line of visible ASCII");
    std::lock_guard lock(mu_);
    sessionId_ = id;
    return {};
  }
  void dropped(const std::string& why) {
    std::lock_guard<std::recursive_mutex> lock(sinkMu_);
    if (!closedReported_ && sink_.onDropped) sink_.onDropped(why);
  }

 private:
  // The configured headers and the session's; `sentSession` says whether a
  // session id went along.
  std::vector<std::string> requestHeaders(bool withVersion, bool* sentSession = nullptr) const {
    std::vector<std::string> headers;
    for (const auto& [name, value] : server_.headers) {
      if (!ownHeader(name)) headers.push_back(name + ": " + value);
    }
    std::lock_guard lock(mu_);
    if (sentSession) *sentSession = !sessionId_.empty();
    if (!sessionId_.empty()) headers.push_back(std::string(sessionHeader) + ": " + sessionId_);
    if (withVersion && !version_.empty()) headers.push_back(std::string(versionHeader) + ": " + version_);
    return headers;
  }

  // POSTs a message and waits for the status of its answer (and, for an
  // error, for its reason); the rest of the answer is read on its task.
  Result<postOutcome> post(std::string message, const outgoing& what, bool swallow) {
    postOutcome outcome;
    httpRequest request{"POST", server_.url, requestHeaders(!what.isInitialize(), &outcome.sentSession),
                        std::move(message)};
    request.headers.emplace_back("Content-Type: application/json");
    request.headers.emplace_back("Accept: application/json, text/event-stream");
    auto ex = std::make_shared<exchange>();
    ex->what = what;
    ex->swallow = swallow;
    const auto quiet = what.requestId ? server_.callTimeout + quietGrace : std::chrono::milliseconds(0);
    if (Status launched = launch(ex, std::move(request), quiet); !launched) return launched.error();

    std::unique_lock lock(ex->mu);
    const bool answered = ex->changed.wait_for(lock, sendTimeout, [&] { return ex->answered || ex->finished; });
    if (!answered && what.requestId && !what.isInitialize()) {
      // A server that answers in JSON sends its status only with the
      // result, however long the call takes; the call's own time limit
      // applies from here.
      ex->late = true;
      return outcome;
    }
    if (!answered) {
      lock.unlock();
      ex->stop.cancel();
      return fail(errorKind::network, "the server gave no answer within " + std::to_string(sendTimeout.count()) + " s");
    }
    if (!ex->answered) {
      const netError failure = ex->failure.value_or(netError{netErrorKind::other, "the server sent no answer", 0});
      lock.unlock();
      if (failure.kind == netErrorKind::cannotConnect) breakOff("the server cannot be reached: " + failure.message);
      return failure.toError();
    }
    outcome.status = ex->status;
    outcome.sessionId = ex->sessionId;
    outcome.errorBody = ex->errorBody;
    outcome.pending = ex;
    return outcome;
  }

  // Starts the exchange's task; fails once the link is closing, or while
  // maxExchanges are under way.
  Status launch(const std::shared_ptr<exchange>& ex, httpRequest request, std::chrono::milliseconds quiet) {
    std::lock_guard lock(mu_);
    if (closing_) return fail(errorKind::io, "the connection to the server is closed");
    reapFinished();
    if (exchanges_.size() >= maxExchanges)
      return fail(errorKind::io, "more than " + std::to_string(maxExchanges) + " requests to the server are under way");
    ex->stop = life_.child();
    ex->task =
        std::thread([this, ex, request = std::move(request), quiet]() mutable { run(*ex, std::move(request), quiet); });
    exchanges_.push_back(ex);
    return {};
  }

  void run(exchange& ex, httpRequest request, std::chrono::milliseconds quiet) {
    int quietReopens = 0;
    for (;;) {
      answerReader reader(*this, ex, quiet);
      std::optional<netError> failure = httpSend(ex.stop, request, reader);
      reader.finish();
      int status = 0;
      bool gotAnswer = false, late = false;
      std::string errorBody;
      {
        std::lock_guard lock(ex.mu);
        status = ex.status;
        gotAnswer = ex.gotAnswer;
        late = ex.late;
        errorBody = ex.errorBody;
      }
      const bool accepted = status >= 200 && status < 300;
      if (ex.role == exchange::kind::listen) {
        // The server's own stream: opened again after a clean end, a few
        // times in a row at most while it brings nothing.
        quietReopens = reader.heardAnything() ? 0 : quietReopens + 1;
        if (!failure && accepted && quietReopens <= maxQuietReopens && !ex.stop.waitFor(reopenPause)) {
          request.headers = listenHeaders();
          continue;
        }
        // A stream that breaks is the first sign of a server that went away.
        if (failure && accepted && !ex.stop.done()) breakOff("the connection to the server broke: " + failure->message);
      } else if (ex.what.requestId && !gotAnswer && !ex.swallow && !ex.stop.done() && (accepted || late)) {
        // The answer will not come: the client above hears it now rather
        // than at its time limit. A broken connection ends the link.
        const std::int64_t id = *ex.what.requestId;
        if (failure && failure->kind == netErrorKind::cannotConnect)
          breakOff("the server cannot be reached: " + failure->message);
        else if (failure && !reader.stoppedItself())
          breakOff("the connection to the server broke: " + failure->message);
        else if (status >= 300) answerWithError(id, statusText(status, errorBody));
        else
          answerWithError(id, reader.tooLong() ? "the server's answer was too long to read"
                                               : "the server's answer held no answer to the request");
      }
      std::lock_guard lock(ex.mu);
      if (failure) ex.failure = std::move(failure);
      ex.finished = true;
      ex.changed.notify_all();
      return;
    }
  }

  std::vector<std::string> listenHeaders() const {
    std::vector<std::string> headers = requestHeaders(true);
    headers.emplace_back("Accept: text/event-stream");
    return headers;
  }

  // Opens the server's own stream, once, after the handshake.
  void listen() {
    {
      std::lock_guard lock(mu_);
      if (listening_) return;
      listening_ = true;
    }
    httpRequest request{"GET", server_.url, listenHeaders(), ""};
    auto ex = std::make_shared<exchange>();
    ex->role = exchange::kind::listen;
    (void)launch(ex, std::move(request), std::chrono::milliseconds(0));
  }

  // Replays the handshake for a new session; the link breaks off when that
  // fails.
  Status renewSession() {
    std::string handshake, initialized;
    {
      std::lock_guard lock(mu_);
      sessionId_.clear();
      listening_ = false;
      handshake = handshake_;
      initialized = initialized_;
    }
    Status renewed = [&]() -> Status {
      if (handshake.empty()) return fail(errorKind::service, "the server ended the session before it began");
      auto opened = post(handshake, classify(handshake), true);
      if (!opened) return opened.error();
      if (opened->status >= 300) return fail(errorKind::service, statusText(opened->status, opened->errorBody));
      if (Status taken = takeSession(opened->sessionId); !taken) return taken;
      {
        // The server may take the next message only once it has answered.
        std::unique_lock lock(opened->pending->mu);
        opened->pending->changed.wait_for(lock, sendTimeout, [&] { return opened->pending->finished; });
      }
      if (initialized.empty()) return {};
      auto noted = post(initialized, classify(initialized), true);
      if (!noted) return noted.error();
      if (noted->status >= 300) return fail(errorKind::service, statusText(noted->status, noted->errorBody));
      listen();
      return {};
    }();
    if (!renewed)
      breakOff("the server ended the session and a new one could not be opened: " + renewed.error().message);
    return renewed;
  }

  void endStreamOf(std::int64_t requestId) {
    std::lock_guard lock(mu_);
    for (const auto& ex : exchanges_) {
      if (ex->what.requestId == requestId) ex->stop.cancel();
    }
  }

  // Tells the client above that a request will get no answer.
  void answerWithError(std::int64_t requestId, std::string_view why) {
    std::lock_guard<std::recursive_mutex> lock(sinkMu_);
    if (!closedReported_ && sink_.onMessage) sink_.onMessage(errorText(std::to_string(requestId), noAnswerCode, why));
  }

  // The connection is gone for good: the client above is told, every
  // stream ends, and later sends fail.
  void breakOff(const std::string& reason) {
    {
      std::lock_guard lock(mu_);
      if (broken_) return;
      broken_ = true;
    }
    life_.cancel();
    reportClosed(reason);
  }

  void reportClosed(const std::string& reason) {
    std::lock_guard<std::recursive_mutex> lock(sinkMu_);
    if (closedReported_) return;
    closedReported_ = true;
    if (sink_.onClosed) sink_.onClosed(reason);
  }

  void endSession() {
    httpRequest request{"DELETE", server_.url, requestHeaders(true), ""};
    struct ignoreAnswer final : httpResponseSink {
      void status(int, std::string_view) override {}
      bool body(std::string_view) override { return false; }
    } ignore;
    (void)httpSend(cancelContext().withTimeout(deleteTimeout), request, ignore);
  }

  // Joins the tasks that have ended; called with mu_ held.
  void reapFinished() {
    std::erase_if(exchanges_, [](const std::shared_ptr<exchange>& ex) {
      std::unique_lock lock(ex->mu);
      if (!ex->finished) return false;
      lock.unlock();
      if (ex->task.joinable()) ex->task.join();
      return true;
    });
  }

  void joinAll() {
    std::vector<std::shared_ptr<exchange>> all;
    {
      std::lock_guard lock(mu_);
      all = std::move(exchanges_);
      exchanges_.clear();
    }
    for (const auto& ex : all) {
      if (!ex->task.joinable()) continue;
      // Closed from one of its own tasks (the last holder let go there).
      if (ex->task.get_id() == std::this_thread::get_id()) ex->task.detach();
      else ex->task.join();
    }
  }

  serverSettings server_;
  cancelContext life_;
  mutable std::mutex mu_;
  std::string sessionId_;
  std::string version_;
  std::string handshake_, initialized_;  // replayed when the server forgets the session
  std::vector<std::shared_ptr<exchange>> exchanges_;
  bool started_ = false, listening_ = false, closing_ = false, closed_ = false, broken_ = false;
  std::mutex closeMu_;
  // Held while the sink is called; the client may send from inside a call,
  // and a send may end the link, which calls the sink again on that task.
  std::recursive_mutex sinkMu_;
  transportSink sink_;
  bool closedReported_ = false;
};

void answerReader::pass(std::string data) {
  lastHeard_ = Clock::now();
  heardAnything_ = true;
  const std::size_t first = data.find_first_not_of(" \t\r\n");
  if (first == std::string::npos || data[first] != '[') return link_.deliver(ex_, parser_, std::move(data));
  // A batch, as the 2025-03-26 revision allowed: each element on its own.
  const auto batch = json::scanDocument(data);
  if (!batch) return link_.deliver(ex_, parser_, std::move(data));
  json::forEachElement(*batch, [&](const json::scannedValue& element) {
    link_.deliver(ex_, parser_, std::string(element.text));
    return true;
  });
}

void answerReader::adoptSession() { (void)link_.takeSession(sessionId_); }

void answerReader::drop(const std::string& why) {
  lastHeard_ = Clock::now();
  link_.dropped(why);
}

}  // namespace

Result<std::unique_ptr<transport>> httpTransport(const serverSettings& server) {
  if (!hasWebScheme(server.url)) return fail("\"url\" does not begin with http:// or https://");
  for (const auto& [name, value] : server.headers) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), isTokenCharacter))
      return fail("the header name \"" + name.substr(0, 100) + "\" is not a valid HTTP header name");
    if (!sendableValue(value)) return fail("the value of header \"" + name + "\" holds a line break");
  }
  return std::unique_ptr<transport>(std::make_unique<httpLink>(server));
}

}  // namespace tolvo::mcp
