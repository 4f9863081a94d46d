#pragma once
// The protocol client for one server over any transport: the handshake
// (initialize with the newest revision both sides know, then
// notifications/initialized), requests with their time limits, and the
// server's own requests and notifications, which are answered on the
// transport's task so they never wait for the session. Only roots are
// offered as a capability: sampling and elicitation requests are refused
// with a JSON-RPC error.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/transport.h"
#include "util/cancel.h"
#include "util/result.h"

namespace simdjson::dom {
class parser;
}

namespace tolvo::mcp {

struct incomingMessage;

// The revisions this program speaks, newest first.
inline constexpr std::string_view supportedRevisions[] = {"2025-06-18", "2025-03-26", "2024-11-05"};

// One notifications/progress for a request in flight.
struct progressNote {
  double progress = 0;
  std::optional<double> total;
  std::string message;
};

struct clientHooks {
  // The root answered to roots/list: the working directory.
  std::string rootUri;
  std::string rootName;
  // The server's tools changed; called on the transport's task.
  std::function<void()> onToolsChanged;
  // The connection ended; called once, on the transport's task.
  std::function<void(const std::string& reason)> onClosed;
};

// How long a request may take and who may cut it short.
struct requestLimits {
  std::chrono::milliseconds timeout;
  cancelContext stop;
  // Progress notifications for it arrive here, on the waiting task; each
  // one also restarts the time limit.
  std::function<void(const progressNote&)> onProgress = {};
};

class client {
 public:
  client(std::unique_ptr<transport> link, clientHooks hooks);
  ~client();
  client(const client&) = delete;
  client& operator=(const client&) = delete;

  // Starts the transport and does the handshake.
  Status connect(const requestLimits& limits);
  // One request: the result's JSON text, or an error (the server's own, a
  // closed connection, the time limit, a stop). A stop or time limit tells
  // the server with notifications/cancelled.
  Result<std::string> request(std::string_view method, std::string_view paramsJson, const requestLimits& limits);
  // Ends the connection; waiting requests fail at once.
  void close();

  bool closed() const;
  std::string_view transportKind() const { return link_->kind(); }
  // The agreed revision; empty before the handshake.
  std::string protocolVersion() const;
  // Messages from the server that were skipped (not JSON, too long, a reply
  // nobody waits for), for /mcp.
  std::uint64_t skippedMessages() const;

 private:
  struct pending {
    bool done = false;
    std::string resultJson;
    std::optional<Error> error;
    std::chrono::steady_clock::time_point lastHeard;
    std::optional<progressNote> progress;  // the latest not yet passed on
  };

  void receive(std::string text);
  void answerRequest(const incomingMessage& message);
  void noteProgress(std::string_view paramsJson);
  void ended(const std::string& reason);

  std::unique_ptr<transport> link_;
  std::unique_ptr<simdjson::dom::parser> parser_;  // the transport's task's
  clientHooks hooks_;
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::map<std::int64_t, pending> pending_;
  std::int64_t nextId_ = 1;
  bool closed_ = false;
  std::string closedReason_;
  std::string protocolVersion_;
  std::uint64_t skipped_ = 0;
  bool started_ = false;
};

}  // namespace tolvo::mcp
