/*
 * Serves MCP's streamable HTTP transport on a loopback port, inside the test process. POST carries
 * JSON-RPC messages, GET opens a listening stream and DELETE ends a session; the handlers record a
 * request before they answer it, and the options and the called tool's name choose how the answer
 * behaves. Handlers run on the HTTP library's threads, so the sessions, the record, the pushed
 * messages and the stop flag share one mutex. One condition variable wakes both the tests that
 * wait and the streams that pause.
 */
#include "support/streamable_server.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include <httplib.h>
#include <simdjson.h>

#include "util/json_writer.h"

namespace tolvo::test {
namespace {

using namespace std::chrono_literals;

// Longer than a send waits for the status of its answer.
constexpr auto lateAnswer = 12s;

// One JSON-RPC message as the server reads it.
struct message {
  std::string method;
  // Kept as JSON text, so that the id 7 and the id "7" go back just as they came.
  std::string idJson;  // empty for a notification or a response
  std::string params;  // "{}" when absent
  bool valid = false;
};

// A body that is not JSON, or not an object, stays invalid, and post() answers it with 400. A
// missing method or id is no error here; its field stays empty.
message readMessage(const std::string& body) {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  message read;
  if (parser.parse(body).get(root) != simdjson::SUCCESS || !root.is_object()) return read;
  read.valid = true;
  std::string_view method;
  if (root["method"].get_string().get(method) == simdjson::SUCCESS) read.method = method;
  if (simdjson::dom::element id; root["id"].get(id) == simdjson::SUCCESS) read.idJson = simdjson::to_string(id);
  simdjson::dom::element params;
  read.params = root["params"].get(params) == simdjson::SUCCESS ? std::string(simdjson::to_string(params)) : "{}";
  return read;
}

// Takes a JSON pointer. Strings come back without quotes and other values as JSON text: "/name" in
// {"name":"echo"} gives echo, "/n" in {"n":5} gives 5. A missing value and bad JSON both give an
// empty string.
std::string field(const std::string& json, const char* key) {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parser.parse(json).get(root) != simdjson::SUCCESS) return {};
  simdjson::dom::element value;
  if (root.at_pointer(key).get(value) != simdjson::SUCCESS) return {};
  if (value.is_string()) return std::string(value.get_string().value_unsafe());
  return std::string(simdjson::to_string(value));
}

std::string resultMessage(const std::string& idJson, const std::string& result) {
  std::string out;
  json::Writer(out)
      .beginObject()
      .key("jsonrpc")
      .string("2.0")
      .key("id")
      .raw(idJson)
      .key("result")
      .raw(result)
      .endObject();
  return out;
}

std::string textResult(std::string_view text) {
  std::string out;
  json::Writer w(out);
  w.beginObject().key("content").beginArray();
  w.beginObject().key("type").string("text").key("text").string(text).endObject();
  w.endArray().endObject();
  return out;
}

// The token is inserted as raw JSON, so it must arrive with its quotes if it is a string.
std::string progressMessage(const std::string& tokenJson, int step) {
  std::string out;
  json::Writer w(out);
  w.beginObject().key("jsonrpc").string("2.0").key("method").string("notifications/progress");
  w.key("params").beginObject().key("progressToken").raw(tokenJson).key("progress").integer(step);
  w.key("total").integer(3).endObject().endObject();
  return out;
}

// The blank line ends the event. The data must hold no line break, since a second line would lack
// its "data:" prefix.
std::string event(std::string_view data) { return "event: message\ndata: " + std::string(data) + "\n\n"; }

}  // namespace

// Empty for a body without a method, such as the empty one of a GET or DELETE.
std::string methodOf(const receivedRequest& request) { return readMessage(request.body).method; }

struct streamableServer::impl {
  streamableOptions options;
  httplib::Server server;
  std::thread listener;
  int port = 0;

  // Mutable, so that the const waiting and reading methods can lock it.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<receivedRequest> received;
  std::set<std::string> sessions;
  int sessionsMade = 0;
  int hangsOpen = 0;
  std::deque<std::string> pushed;  // for the GET stream
  bool stopping = false;

  // Waits up to `pause`; false once the server is stopping.
  bool pauseFor(std::chrono::milliseconds pause) {
    std::unique_lock lock(mutex);
    // The predicate looks only at the stop flag, so a wake-up from record() does not cut the pause
    // short.
    return !changed.wait_for(lock, pause, [&] { return stopping; });
  }

  void record(const httplib::Request& req) {
    receivedRequest request{req.method, req.path, {}, req.body, req.remote_port};
    for (const auto& [name, value] : req.headers) {
      // The HTTP library adds these four itself; the client never sent them.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
      request.headers.emplace_back(name, value);
    }
    std::lock_guard lock(mutex);
    received.push_back(std::move(request));
    changed.notify_all();
  }

  // The session a request names, when the server knows it: "" when it
  // names none, and the status to refuse it with otherwise.
  int sessionFault(const httplib::Request& req) {
    // Gives 0 for a known session, 400 when the header is missing, and 404 for an id never issued,
    // deleted or wiped by forgetSessions().
    const std::string id = req.get_header_value("Mcp-Session-Id");
    if (id.empty()) return 400;
    std::lock_guard lock(mutex);
    return sessions.count(id) != 0 ? 0 : 404;
  }

  void answer(httplib::Response& res, const std::string& text) {
    if (options.answerWithEvents) res.set_content(event(text), "text/event-stream");
    else res.set_content(text, "application/json");
  }

  // The order of the checks matters: a configured refusal beats everything, even initialize, and
  // initialize comes before the session check because its sender has no session yet.
  void post(const httplib::Request& req, httplib::Response& res) {
    if (options.refuseWith != 0) {
      res.status = options.refuseWith;
      res.set_content(R"({"jsonrpc":"2.0","error":{"code":-32001,"message":"refused by the test server"}})",
                      "application/json");
      return;
    }
    const message in = readMessage(req.body);
    if (!in.valid) {
      res.status = 400;
      return;
    }
    if (in.method == "initialize") {
      std::string id;
      {
        std::lock_guard lock(mutex);
        // The counter is never reset, so forgotten ids are not issued again: with the prefix "s-"
        // the sessions are s-1, s-2 and so on.
        id = options.sessionPrefix + std::to_string(++sessionsMade);
        sessions.insert(id);
      }
      res.set_header("Mcp-Session-Id", id);
      // Echoes the version the client asked for, so the negotiation succeeds with whichever one it
      // names.
      std::string version = field(in.params, "/protocolVersion");
      std::string result;
      json::Writer w(result);
      w.beginObject().key("protocolVersion").string(version);
      w.key("capabilities").beginObject().key("tools").beginObject().key("listChanged").boolean(true).endObject();
      w.endObject().key("serverInfo").beginObject().key("name").string("streamable-test").key("version").string("1");
      w.endObject().endObject();
      return answer(res, resultMessage(in.idJson, result));
    }
    if (const int fault = sessionFault(req); fault != 0) {
      res.status = fault;
      return;
    }
    if (options.holdAnswers && in.method.empty() && !in.idJson.empty()) {  // an answer, held open
      res.set_chunked_content_provider("text/event-stream", [this](std::size_t, httplib::DataSink& sink) {
        constexpr std::string_view ping = ": ping\n\n";
        // A failed write shows that the client has gone; a false pause shows that the server is
        // stopping.
        while (sink.write(ping.data(), ping.size()) && pauseFor(20ms)) {
        }
        return false;
      });
      return;
    }
    if (in.idJson.empty()) {  // a notification or an answer
      res.status = 202;
      return;
    }
    if (in.method == "tools/list") {
      return answer(res, resultMessage(in.idJson, R"({"tools":[{"name":"echo","inputSchema":{"type":"object"}}]})"));
    }
    if (in.method != "tools/call") {
      res.status = 200;
      // A JSON-RPC error is still a delivered answer, hence HTTP status 200.
      return answer(
          res, R"({"jsonrpc":"2.0","id":)" + in.idJson + R"(,"error":{"code":-32601,"message":"no such method"}})");
    }
    call(in, res);
  }

  // Simple tools answer at once. The others choose the pieces of an event stream and whether it
  // stays open afterwards, and the provider below plays that back.
  void call(const message& in, httplib::Response& res) {
    const std::string tool = field(in.params, "/name");
    if (tool == "echo")
      return answer(res, resultMessage(in.idJson, textResult(field(in.params, "/arguments/message"))));
    if (tool == "late") {
      // Holds a worker thread for the full 12 seconds unless the server stops first.
      pauseFor(lateAnswer);
      res.set_content(resultMessage(in.idJson, textResult("a late answer")), "application/json");
      return;
    }
    std::vector<std::string> pieces;
    bool hang = false;
    if (tool == "progress") {
      // Not read with field(), which would strip the quotes from a string token and break the JSON
      // it is put back into.
      const std::string token = [&] {
        simdjson::dom::parser parser;
        simdjson::dom::element root, value;
        if (parser.parse(in.params).get(root) != simdjson::SUCCESS ||
            root.at_pointer("/_meta/progressToken").get(value) != simdjson::SUCCESS)
          return std::string("null");
        return std::string(simdjson::to_string(value));
      }();
      for (int step = 1; step <= 3; ++step) pieces.push_back(event(progressMessage(token, step)));
      pieces.push_back(event(resultMessage(in.idJson, textResult("progress done"))));
    } else if (tool == "huge") {
      // One event of 9 * 1024 * 1024 = 9437184 characters between quotes. The true result follows
      // as its own event, so a test can tell whether the reader got past the big one.
      pieces.push_back("data: \"" + std::string(9 * 1024 * 1024, 'x') + "\"\n\n");
      pieces.push_back(event(resultMessage(in.idJson, textResult("after the huge event"))));
    } else if (tool == "hang") {
      hang = true;
    } else if (tool != "mute") {
      // The mute tool skips this with no pieces, so its stream ends at once without a response.
      return answer(res, resultMessage(in.idJson, textResult("unknown tool")));
    }
    if (hang) {
      // Counted before the response starts, so the hang is already open when the client sees the
      // headers.
      std::lock_guard lock(mutex);
      ++hangsOpen;
    }
    // Pieces and flag are captured by copy, because the provider runs after call() has returned.
    res.set_chunked_content_provider("text/event-stream", [this, pieces, hang](std::size_t, httplib::DataSink& sink) {
      for (const std::string& piece : pieces) {
        if (!sink.write(piece.data(), piece.size())) return false;
        // The result is ignored on purpose of the loop: when the server stops, the remaining
        // pieces still go out, only without the delay.
        pauseFor(20ms);
      }
      while (hang) {
        constexpr std::string_view ping = ": ping\n\n";
        // The ping is a comment line to an event-stream reader. Writing it is how a closed
        // connection gets noticed.
        if (!sink.write(ping.data(), ping.size()) || !pauseFor(20ms)) break;
      }
      if (hang) {
        std::lock_guard lock(mutex);
        --hangsOpen;
        changed.notify_all();
        return false;
      }
      // Ends the chunked body properly, whereas returning false drops the connection.
      sink.done();
      return true;
    });
  }

  void get(const httplib::Request& req, httplib::Response& res) {
    if (!options.offerListenStream) {
      res.status = 405;
      return;
    }
    if (const int fault = sessionFault(req); fault != 0) {
      res.status = fault;
      return;
    }
    // The stream opens and closes at once, which leaves the client to decide whether to listen
    // again.
    if (options.endListenStreams) {
      res.set_content("", "text/event-stream");
      return;
    }
    res.set_chunked_content_provider("text/event-stream", [this](std::size_t, httplib::DataSink& sink) {
      for (;;) {
        std::string next = ": ping\n\n";
        {
          // The lock must be gone before pauseFor(), which takes the same mutex. A popped message
          // goes to one stream only, even when several are open.
          std::lock_guard lock(mutex);
          if (!pushed.empty()) {
            next = event(pushed.front());
            pushed.pop_front();
          }
        }
        if (!sink.write(next.data(), next.size()) || !pauseFor(20ms)) return false;
      }
    });
  }

  void remove(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    // A second DELETE for the same session finds nothing to erase and gets 404.
    res.status = sessions.erase(req.get_header_value("Mcp-Session-Id")) != 0 ? 200 : 404;
  }
};

streamableServer::streamableServer(streamableOptions options) : impl_(std::make_unique<impl>()) {
  impl_->options = std::move(options);
  // One request per connection, so no connection is reused.
  impl_->server.set_keep_alive_max_count(1);
  impl_->server.Post("/mcp", [this](const httplib::Request& req, httplib::Response& res) {
    impl_->record(req);
    impl_->post(req, res);
  });
  impl_->server.Get("/mcp", [this](const httplib::Request& req, httplib::Response& res) {
    impl_->record(req);
    impl_->get(req, res);
  });
  impl_->server.Delete("/mcp", [this](const httplib::Request& req, httplib::Response& res) {
    impl_->record(req);
    impl_->remove(req, res);
  });
  // A held answer occupies a worker thread as long as it lasts. The large pool leaves threads for
  // other requests, and it must be set before listening starts.
  if (impl_->options.holdAnswers) impl_->server.new_task_queue = [] { return new httplib::ThreadPool(120); };
  // Binding first makes the port known before the constructor returns; the system picks a free
  // one.
  impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
  // Listening blocks, so it gets its own thread, and the constructor waits until the server runs.
  impl_->listener = std::thread([this] { impl_->server.listen_after_bind(); });
  while (!impl_->server.is_running()) std::this_thread::sleep_for(1ms);
}

streamableServer::~streamableServer() {
  {
    // The flag is set and announced before stop(), because the join waits for handlers still at
    // work: open streams and the late tool end only when they see it.
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  impl_->server.stop();
  impl_->listener.join();
}

std::string streamableServer::url() const { return "http://127.0.0.1:" + std::to_string(impl_->port) + "/mcp"; }

std::vector<receivedRequest> streamableServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  // A copy, since handlers may append as soon as the lock is released.
  return impl_->received;
}

bool streamableServer::waitUntil(const std::function<bool(const std::vector<receivedRequest>&)>& done,
                                 std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  // The condition runs with the mutex held, so it must not call back into this server's locking
  // methods. On timeout its last value is returned.
  return impl_->changed.wait_for(lock, timeout, [&] { return done(impl_->received); });
}

bool streamableServer::waitForHangsToEnd(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  // True at once when no hang is open.
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->hangsOpen == 0; });
}

void streamableServer::forgetSessions() {
  std::lock_guard lock(impl_->mutex);
  // Later requests with an old id get 404, so a client has to initialize again.
  impl_->sessions.clear();
}

void streamableServer::notifyOnListenStream(std::string message) {
  std::lock_guard lock(impl_->mutex);
  // Wakes nobody: an open stream finds the message on its next round, about 20 ms later at most
  // when idle. Without a stream it stays queued.
  impl_->pushed.push_back(std::move(message));
}

}  // namespace tolvo::test
