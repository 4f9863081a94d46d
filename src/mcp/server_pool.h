#pragma once
// The configured servers for the length of a session: each started in the
// background (nothing waits for it), its tools offered while it is ready,
// a server that failed or died restarted at its next use (a bounded number
// of times), all stopped when the pool goes. What happens in the background
// is told to the user through notices the session prints between turns.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/tool_context.h"
#include "core/tool_result.h"
#include "mcp/server_settings.h"
#include "util/cancel.h"
#include "util/json_value.h"

namespace tolvo::mcp {

// Restarts of one server after it failed, until /mcp restart allows more.
inline constexpr int maxRestarts = 3;

enum class serverState { starting, ready, failed };

// One server as /mcp shows it.
struct serverStatus {
  std::string name;
  std::string transport;  // "stdio" or "http"
  serverState state = serverState::starting;
  std::string reason;  // why it failed
  struct tool {
    std::string offeredName;  // empty when it is left out
    std::string name;
    std::string fault;  // why it is left out
  };
  std::vector<tool> tools;
  std::uint64_t skippedMessages = 0;
};

class serverPool {
 public:
  // `logDir`: where the servers' standard error goes; none: nowhere.
  serverPool(std::vector<serverSettings> servers, std::filesystem::path workingDir,
             std::optional<std::filesystem::path> logDir);
  // Stops every server: input closed, then terminated, then killed.
  ~serverPool();
  serverPool(const serverPool&) = delete;
  serverPool& operator=(const serverPool&) = delete;

  // Starts every server in the background and returns at once.
  void startAll();
  // Waits until no server is still starting, for at most `limit` in all;
  // false when `stop` came first. For a run that nobody watches, whose first
  // request should offer every server's tools.
  bool awaitStarts(const cancelContext& stop, std::chrono::milliseconds limit);
  // The tools of the servers that are ready, as the model is offered them;
  // servers that failed and may still be restarted begin their restart.
  std::vector<json::Value> toolSchemas();
  // Whether the name is one of this pool's (a tool of a server, offered or
  // not).
  static bool ownsName(std::string_view toolName);
  // Carries out a call: the user is asked unless the server is trusted; a
  // server that is not ready is started first, within the call's time limit.
  toolResult runTool(std::string_view toolName, std::string_view argumentsJson, const toolContext& context);

  std::vector<serverStatus> statuses() const;
  // Stops the server and starts it again in the background.
  Status restart(std::string_view name);
  // What happened in the background since the last call, one line each.
  std::vector<std::string> takeNotices();

  struct server;

 private:
  void launch(server& entry);
  void startWork(server& entry, bool relist);
  void refreshTools(server& entry);
  server* findServer(std::string_view name) const;
  void notice(std::string line);

  std::vector<std::unique_ptr<server>> servers_;
  std::filesystem::path workingDir_;
  std::optional<std::filesystem::path> logDir_;
  cancelContext life_;
  mutable std::mutex noticesMu_;
  std::vector<std::string> notices_;
};

}  // namespace tolvo::mcp
