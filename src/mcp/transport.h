#pragma once
// The one interface between the protocol client and the ways of reaching a
// server (a child over standard input and output, Streamable HTTP). A
// transport carries whole JSON-RPC message texts both ways and knows nothing
// of their meaning; the client above it does the ids, the time limits and
// the life cycle.
//
// The contract every transport keeps:
// - `start` connects (starts the child; for HTTP nothing needs to happen
//   before the first send) and returns promptly, never waiting for the
//   server to speak. From then on the server's messages reach `sink` on a
//   task of the transport's own, one whole message text per call, in order
//   of arrival. The sink's calls never overlap.
// - Every size the server controls is bounded here: a message longer than
//   maxMessageBytes is never held whole; it is skipped and counted through
//   `onDropped`, and the transport goes on with the next one.
// - `onClosed` is called exactly once, when the connection has ended for
//   good (the child exited, the stream failed, `close` was called), with
//   the reason in words; no sink call follows it.
// - `send` hands one message to the server and may be called from any task.
//   It blocks at most until the message is written (a pipe with room, one
//   HTTP request and the start of its answer) and never longer than
//   sendTimeout; it fails once the connection is gone. An HTTP answer's
//   messages (a JSON body or an event stream) reach the sink like any other.
// - `setProtocolVersion` is told the revision the server agreed to, right
//   after the initialize answer; HTTP sends it as a header from then on.
// - `close` ends the connection cleanly (stdio: standard input closed, then
//   a wait, a terminate, a wait and a kill; HTTP: the session deleted) and
//   returns once the transport's tasks have ended and the sink will not be
//   called again. It may be called more than once; the destructor calls it.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace tolvo::mcp {

// The largest message a transport passes on.
inline constexpr std::size_t maxMessageBytes = 8 * 1024 * 1024;
// How long one send may block before it fails.
inline constexpr std::chrono::seconds sendTimeout{10};

// Where a transport delivers what the server sends.
struct transportSink {
  std::function<void(std::string message)> onMessage;
  // A message was skipped: too long, or not a message at all (`why` says
  // which, in words).
  std::function<void(std::string why)> onDropped;
  std::function<void(std::string reason)> onClosed;
};

class transport {
 public:
  virtual ~transport() = default;

  // Connects and begins delivering to `sink`; an error when the server
  // cannot be reached or started at all.
  virtual Status start(transportSink sink) = 0;
  virtual Status send(std::string_view message) = 0;
  virtual void setProtocolVersion(std::string_view version) = 0;
  virtual void close() = 0;
  // "stdio" or "http", for /mcp.
  virtual std::string_view kind() const = 0;
};

}  // namespace tolvo::mcp
