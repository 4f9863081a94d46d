#pragma once
// A small MCP server over Streamable HTTP on 127.0.0.1, for the transport's
// edge and hostile cases: it hands out sessions and insists on them (404
// for one it forgot), answers as JSON or as an event stream, offers its own
// GET stream or refuses it (405), and has tools that misbehave on purpose.
// Every request it receives is recorded.
//
// Tools (tools/call by name):
//   echo      {"message": TEXT}: the text back
//   progress  three notifications/progress for the call's token, then done
//   hang      an event stream of keep-alive comments that never answers
//   huge      an event larger than any message, then a normal answer
//   mute      an event stream that ends without answering
//   late      a JSON answer, status and all, only after a pause longer than
//             a send waits for a status
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/mock_service.h"

namespace tolvo::test {

struct streamableOptions {
  bool answerWithEvents = false;   // answers as event streams rather than JSON
  bool offerListenStream = false;  // GET opens the server's own stream; 405 otherwise
  bool endListenStreams = false;   // with offerListenStream: each such stream ends at once, empty
  int refuseWith = 0;              // every POST answered with this status (401, say)
  // The client's answers to the server's own requests get an event stream
  // that stays open until the server ends (and room for a hundred of them).
  bool holdAnswers = false;
  std::string sessionPrefix = "session-";
};

class streamableServer {
 public:
  explicit streamableServer(streamableOptions options = {});
  ~streamableServer();  // ends every open stream and stops the server
  streamableServer(const streamableServer&) = delete;
  streamableServer& operator=(const streamableServer&) = delete;

  // "http://127.0.0.1:<port>/mcp".
  std::string url() const;

  std::vector<receivedRequest> requests() const;
  // Waits until `done` holds for the requests received; false after `timeout`.
  bool waitUntil(const std::function<bool(const std::vector<receivedRequest>&)>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  // Waits until no "hang" stream is open any more.
  bool waitForHangsToEnd(std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

  // Forgets every session, as a server does that restarted or expired them.
  void forgetSessions();
  // Sends `message` on the GET stream (now, or once one is open).
  void notifyOnListenStream(std::string message);

  struct impl;

 private:
  std::unique_ptr<impl> impl_;
};

// The JSON-RPC method of a recorded request's body; empty for none.
std::string methodOf(const receivedRequest& request);

}  // namespace tolvo::test
