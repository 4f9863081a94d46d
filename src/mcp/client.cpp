/*
 * Speaks JSON-RPC to a server over a transport and lets callers block until their answer arrives.
 * A request enters itself in pending_ under its id, sends its text and sleeps on changed_; the
 * transport's callbacks fill in that entry and wake the sleepers. mu_ guards the shared state, and
 * it is released around sends and hooks because those may lead back into this class. connect comes
 * first: it starts the transport and settles the protocol revision.
 */
#include "mcp/client.h"

#include <algorithm>

#include <simdjson.h>

#include "build_config.h"
#include "core/stop.h"
#include "mcp/json_rpc.h"
#include "util/json_writer.h"

namespace tolvo::mcp {
namespace {

using Clock = std::chrono::steady_clock;

std::string initializeParams() {
  std::string out;
  json::Writer writer(out);
  writer.beginObject();
  writer.key("capabilities").beginObject().key("roots").beginObject().key("listChanged").boolean(false).endObject();
  writer.endObject();
  writer.key("clientInfo").beginObject().key("name").string("tolvo").key("version").string(build::version).endObject();
  writer.key("protocolVersion").string(supportedRevisions[0]);
  writer.endObject();
  return out;
}

std::string cancelledParams(std::int64_t id, std::string_view reason) {
  std::string out;
  json::Writer(out).beginObject().key("reason").string(reason).key("requestId").integer(id).endObject();
  return out;
}

// The progress token this program gives a request is its id.
std::string withProgressToken(std::string_view paramsJson, std::int64_t id) {
  std::string meta;
  json::Writer(meta).beginObject().key("progressToken").integer(id).endObject();
  std::string params(paramsJson.empty() ? "{}" : paramsJson);
  const std::size_t open = params.find('{');
  if (open == std::string::npos) return params;
  // With id 7, {"a":1} becomes {"_meta":{"progressToken":7},"a":1}. When only whitespace stands
  // between the braces, the comma is left out, as it would make the JSON invalid.
  const bool empty = params.find_first_not_of(" \t\r\n", open + 1) == params.rfind('}');
  params.insert(open + 1, "\"_meta\":" + meta + (empty ? "" : ","));
  return params;
}

std::string secondsText(std::chrono::milliseconds length) {
  // Rounds up to whole seconds: 1500 ms plus 999 is 2499, shown as "2 s".
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(length + std::chrono::milliseconds(999));
  return std::to_string(seconds.count()) + " s";
}

}  // namespace

client::client(std::unique_ptr<transport> link, clientHooks hooks)
    : link_(std::move(link)), parser_(std::make_unique<simdjson::dom::parser>()), hooks_(std::move(hooks)) {}

client::~client() { close(); }

Status client::connect(const requestLimits& limits) {
  {
    std::lock_guard lock(mu_);
    if (started_) return fail("the connection was already started");
    // Stays set when connecting fails, so a client cannot be connected a second time.
    started_ = true;
  }
  transportSink sink;
  sink.onMessage = [this](std::string text) { receive(std::move(text)); };
  sink.onDropped = [this](const std::string&) {
    std::lock_guard lock(mu_);
    ++skipped_;
  };
  sink.onClosed = [this](const std::string& reason) { ended(reason); };
  if (Status started = link_->start(std::move(sink)); !started) {
    // Marks the client closed, so later requests fail at once instead of waiting for their
    // timeout.
    ended(started.error().message);
    return started;
  }

  auto answer = request("initialize", initializeParams(), limits);
  if (!answer) return answer.error();
  // A parser of its own, because parser_ may be busy with an incoming message and each parse
  // overwrites the previous document.
  simdjson::dom::parser parser;
  simdjson::dom::element result;
  std::string_view version;
  if (parser.parse(*answer).get(result) != simdjson::SUCCESS ||
      result["protocolVersion"].get_string().get(version) != simdjson::SUCCESS)
    return fail("the server's answer to initialize names no protocol revision");
  const auto* known = std::find(std::begin(supportedRevisions), std::end(supportedRevisions), version);
  if (known == std::end(supportedRevisions))
    return fail("the server speaks protocol revision " + std::string(version).substr(0, 40) +
                ", which this program does not");
  {
    std::lock_guard lock(mu_);
    protocolVersion_ = std::string(*known);
  }
  link_->setProtocolVersion(*known);
  return link_->send(notificationText("notifications/initialized", "{}"));
}

Result<std::string> client::request(std::string_view method, std::string_view paramsJson, const requestLimits& limits) {
  std::unique_lock lock(mu_);
  if (closed_) return fail(errorKind::io, "the server has closed the connection (" + closedReason_ + ")");
  const std::int64_t id = nextId_++;
  // Entered before sending, so that even an immediate answer finds its entry.
  pending& call = pending_[id];
  call.lastHeard = Clock::now();
  lock.unlock();

  const auto forget = [&] {
    std::lock_guard relock(mu_);
    pending_.erase(id);
  };
  const std::string params = limits.onProgress ? withProgressToken(paramsJson, id) : std::string(paramsJson);
  if (Status sent = link_->send(requestText(id, method, params)); !sent) {
    forget();
    return sent.error();
  }

  // Taking mu_ before notifying keeps the wake-up from falling between the loop's checks and its
  // wait, where it would be lost.
  const cancelHook wake = limits.stop.onCancel([this] {
    std::lock_guard hookLock(mu_);
    changed_.notify_all();
  });
  lock.lock();
  // The order of the checks matters: pending progress is reported before the result, and an answer
  // that has arrived is returned even if the connection closed or the time ran out since.
  for (;;) {
    pending& waiting = pending_[id];
    if (waiting.progress && limits.onProgress) {
      const progressNote note = *std::exchange(waiting.progress, std::nullopt);
      // The callback runs unlocked so that messages can still come in; the loop then starts over,
      // as anything may have changed meanwhile.
      lock.unlock();
      limits.onProgress(note);
      lock.lock();
      continue;
    }
    if (waiting.done) {
      pending finished = std::move(waiting);
      pending_.erase(id);
      if (finished.error) return *finished.error;
      return std::move(finished.resultJson);
    }
    std::string cancelReason;
    std::optional<Error> failure;
    if (closed_) {
      failure = fail(errorKind::io, "the server has closed the connection (" + closedReason_ + ")");
    } else if (limits.stop.cancelled()) {
      cancelReason = "stopped by the user";
      // cancelReason stays empty only for a closed connection, where there is nobody left to
      // notify.
      failure = stopError(limits.stop.cause());
    } else if (Clock::now() >= waiting.lastHeard + limits.timeout) {
      // The time counts from the last sign of life: with a 30 s limit and progress after 20 s, the
      // request expires at 50 s.
      cancelReason = "no answer within " + secondsText(limits.timeout);
      failure = fail(errorKind::network,
                     "the server gave no answer to " + std::string(method) + " within " + secondsText(limits.timeout));
    }
    if (failure) {
      // Once the entry is gone, a late answer is merely counted as skipped.
      pending_.erase(id);
      lock.unlock();
      if (!cancelReason.empty())
        (void)link_->send(notificationText("notifications/cancelled", cancelledParams(id, cancelReason)));
      return *failure;
    }
    changed_.wait_until(lock, waiting.lastHeard + limits.timeout);
  }
}

void client::receive(std::string text) {
  // parser_ is used here and in noteProgress without a lock, so the transport must deliver
  // messages one at a time.
  const incomingMessage message = readMessage(*parser_, text);
  switch (message.shape) {
    case incomingMessage::kind::response: {
      std::lock_guard lock(mu_);
      const auto found = pending_.find(*message.id);
      if (found == pending_.end()) {
        ++skipped_;
        return;
      }
      found->second.done = true;
      if (message.errorMessage)
        found->second.error = fail(errorKind::service, "the server answered with an error: " + *message.errorMessage);
      else found->second.resultJson = message.resultJson;
      // All requests share changed_, so every waiter wakes and looks at its own entry.
      changed_.notify_all();
      return;
    }
    case incomingMessage::kind::request: return answerRequest(message);
    case incomingMessage::kind::notification:
      if (message.method == "notifications/progress") return noteProgress(message.paramsJson);
      if (message.method == "notifications/tools/list_changed" && hooks_.onToolsChanged) hooks_.onToolsChanged();
      return;
    case incomingMessage::kind::invalid: {
      std::lock_guard lock(mu_);
      ++skipped_;
      return;
    }
  }
}

void client::answerRequest(const incomingMessage& message) {
  std::string reply;
  if (message.method == "ping") {
    reply = resultText(message.idJson, "{}");
  } else if (message.method == "roots/list") {
    std::string roots;
    json::Writer writer(roots);
    writer.beginObject().key("roots").beginArray();
    writer.beginObject().key("name").string(hooks_.rootName).key("uri").string(hooks_.rootUri).endObject();
    writer.endArray().endObject();
    reply = resultText(message.idJson, roots);
  } else {
    // Sampling, elicitation and whatever else this program did not offer.
    reply = errorText(message.idJson, methodNotFound, "this client does not offer " + message.method.substr(0, 100));
  }
  (void)link_->send(reply);
}

void client::noteProgress(std::string_view paramsJson) {
  simdjson::dom::element params;
  std::int64_t token = 0;
  // Progress without an integer token matches no request and is dropped without being counted.
  if (parser_->parse(paramsJson).get(params) != simdjson::SUCCESS ||
      params["progressToken"].get_int64().get(token) != simdjson::SUCCESS)
    return;
  progressNote note;
  if (const auto progress = params["progress"].get_double(); !progress.error()) note.progress = progress.value_unsafe();
  double total = 0;
  if (params["total"].get_double().get(total) == simdjson::SUCCESS) note.total = total;
  std::string_view text;
  if (params["message"].get_string().get(text) == simdjson::SUCCESS) note.message = std::string(text.substr(0, 200));
  std::lock_guard lock(mu_);
  const auto found = pending_.find(token);
  if (found == pending_.end()) return;
  found->second.lastHeard = Clock::now();
  // Replaces a note not yet reported, so a slow callback sees just the newest.
  found->second.progress = std::move(note);
  changed_.notify_all();
}

void client::ended(const std::string& reason) {
  std::function<void(const std::string&)> onClosed;
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    closed_ = true;
    closedReason_ = reason;
    // Copied under the lock but called after it, so the hook may call back into the client. The
    // first reason given is the one that stays.
    onClosed = hooks_.onClosed;
    changed_.notify_all();
  }
  if (onClosed) onClosed(reason);
}

void client::close() {
  {
    std::lock_guard lock(mu_);
    // Set before the link closes, so that an onClosed from the link finds closed_ true and the
    // hook is not called for a close from this side.
    if (!closed_) {
      closed_ = true;
      closedReason_ = "closed";
      changed_.notify_all();
    }
  }
  // Outside the lock, since ended takes mu_ as well.
  link_->close();
}

bool client::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

std::string client::protocolVersion() const {
  std::lock_guard lock(mu_);
  return protocolVersion_;
}

std::uint64_t client::skippedMessages() const {
  std::lock_guard lock(mu_);
  return skipped_;
}

}  // namespace tolvo::mcp
