/*
 * Gives each configured server one entry with its own mutex, state, client and a single worker
 * thread, and turns tool calls into requests on that client. startWork puts launch or refreshTools
 * on the worker; launch connects, lists the tools and marks the entry ready, while hooks from the
 * client feed closings and changed tool lists back into the same entry. runTool and awaitStarts
 * sleep on the entry's condition variable until the state moves. Closing a client, or joining a
 * worker that may still be running, is done with the entry's mutex free, since hooks and workers
 * lock it themselves.
 */
#include "mcp/server_pool.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "core/stop.h"
#include "core/tool_args.h"
#include "mcp/call_result.h"
#include "mcp/client.h"
#include "mcp/pretty_json.h"
#include "mcp/tool_list.h"
#include "mcp/tool_names.h"
#include "mcp/transport_choice.h"
#include "util/json_writer.h"
#include "util/paths.h"

namespace tolvo::mcp {

// One server's settings and running state. `settings` and `transportKind` are fixed by the
// constructor and read without the lock; the rest changes under `mu`.
struct serverPool::server {
  serverSettings settings;
  mutable std::mutex mu;
  std::condition_variable changed;
  serverState state = serverState::starting;
  std::string reason;
  std::string transportKind;
  // Shared, so that a caller can copy it under `mu` and use it unlocked while a restart takes it
  // out of the entry.
  std::shared_ptr<client> link;
  // Kept when the server fails: runTool can then still match a name offered earlier and start the
  // server again. Only restart() empties it.
  std::vector<remoteTool> tools;
  // Counts starts, so that what an older start or connection reports late
  // is told apart from the current one's.
  std::uint64_t generation = 0;
  cancelContext attempt;  // the current start's; a restart cancels it
  bool working = false;   // a start or a listing runs on `worker`
  bool stale = false;     // the server said its tools changed
  // Automatic starts spent by toolSchemas and runTool, up to maxRestarts; restart() sets it back
  // to zero.
  int restarts = 0;
  std::thread worker;
};

namespace {

using Clock = std::chrono::steady_clock;

std::string fileUri(const std::filesystem::path& dir) {
  std::string path = genericUtf8FromPath(dir);
  if (!path.empty() && path.front() != '/') path.insert(0, "/");  // C:/x -> /C:/x
  std::string uri = "file://";
  static constexpr char hex[] = "0123456789ABCDEF";
  for (const unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("/-._~:").find(static_cast<char>(c)) != std::string_view::npos;
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    }
  }
  return uri;
}

// Keeps at most 64 bytes and turns everything but ASCII letters, digits, '-' and '_' into '_', so
// "a/b" gives "a_b.log" and no separator gets into the file name.
std::string logName(std::string_view server) {
  std::string name;
  for (const char c : server.substr(0, 64)) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    name += plain ? c : '_';
  }
  return name + ".log";
}

std::string callParams(std::string_view tool, std::string_view argumentsJson) {
  std::string params;
  json::Writer writer(params);
  writer.beginObject();
  // Goes in as raw JSON, not as a quoted string; an empty text would leave the key without a
  // value, hence "{}".
  writer.key("arguments").raw(argumentsJson.empty() ? "{}" : argumentsJson);
  writer.key("name").string(tool);
  writer.endObject();
  return params;
}

toolResult stoppedCall(stopCause cause) {
  std::string text = stopWording(cause) + ".";
  // The "." added above means the text has a first character even if the wording is empty. toupper
  // is undefined for negative values, hence the cast to unsigned char.
  text.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(text.front())));
  return toolFailure(std::move(text));
}

// "t/slow: 3 of 10, copying" for the status line.
std::string progressText(std::string_view server, std::string_view tool, const progressNote& note) {
  std::string text = std::string(server) + "/" + std::string(tool) + ": " + numberText(note.progress);
  if (note.total) text += " of " + numberText(*note.total);
  if (!note.message.empty()) text += ", " + note.message;
  return text;
}

}  // namespace

serverPool::serverPool(std::vector<serverSettings> servers, std::filesystem::path workingDir,
                       std::optional<std::filesystem::path> logDir)
    : workingDir_(std::move(workingDir)), logDir_(std::move(logDir)) {
  for (serverSettings& settings : servers) {
    auto entry = std::make_unique<server>();
    entry->transportKind = settings.overHttp() ? "http" : "stdio";
    if (!settings.fault.empty()) {
      entry->state = serverState::failed;
      entry->reason = settings.fault;
      // Uses up the automatic restarts at once, so toolSchemas and runTool leave a server with
      // faulty settings alone; startAll and restart() check the fault themselves.
      entry->restarts = maxRestarts;
    }
    entry->settings = std::move(settings);
    servers_.push_back(std::move(entry));
  }
}

serverPool::~serverPool() {
  life_.cancel();
  std::vector<std::shared_ptr<client>> links;
  for (const auto& entry : servers_) {
    std::lock_guard lock(entry->mu);
    // From here on, a start or connection of this server that reports late finds another
    // generation and changes nothing.
    ++entry->generation;
    entry->attempt.cancel();
    if (entry->link) links.push_back(std::move(entry->link));
  }
  // Each server gets its grace periods at the same time as the others.
  std::vector<std::thread> closers;
  for (auto& link : links) closers.emplace_back([link] { link->close(); });
  for (auto& closer : closers) closer.join();
  for (const auto& entry : servers_) {
    std::thread worker;
    {
      std::lock_guard lock(entry->mu);
      // Taken out under the lock but joined outside it: the worker needs `mu` to finish its loop.
      worker = std::move(entry->worker);
    }
    if (worker.joinable()) worker.join();
  }
}

void serverPool::startAll() {
  for (const auto& entry : servers_)
    if (entry->settings.fault.empty()) startWork(*entry, false);
}

bool serverPool::awaitStarts(const cancelContext& stop, std::chrono::milliseconds limit) {
  // One deadline shared by all servers: with a limit of 5 s, a first server that takes 3 s leaves
  // 2 s for the next. Running out of time still returns true.
  const auto until = Clock::now() + limit;
  for (const auto& entry : servers_) {
    const cancelHook wake = stop.onCancel([&entry] {
      // Taking the mutex keeps the wake-up from falling between the waiter's check of its
      // condition and its going to sleep, where it would be lost.
      std::lock_guard lock(entry->mu);
      entry->changed.notify_all();
    });
    std::unique_lock lock(entry->mu);
    entry->changed.wait_until(lock, until, [&] { return entry->state != serverState::starting || stop.cancelled(); });
    if (stop.cancelled()) return false;
  }
  return true;
}

// Keeps to one worker per server. While one is busy, a request to list again is only marked in
// `stale`, and a request to start is dropped.
void serverPool::startWork(server& entry, bool relist) {
  std::lock_guard lock(entry.mu);
  if (entry.working) {
    if (relist) entry.stale = true;
    return;
  }
  // A finished worker only has its return left to do.
  if (entry.worker.joinable()) entry.worker.join();
  entry.working = true;
  // A new listing keeps the state, so the server stays usable meanwhile; only a real start gets a
  // new generation and its own cancel context.
  if (!relist) {
    ++entry.generation;
    entry.attempt = life_.child();
    entry.state = serverState::starting;
    entry.reason.clear();
  }
  entry.worker = std::thread([this, &entry, relist] {
    if (relist) refreshTools(entry);
    else launch(entry);
    for (;;) {
      {
        std::lock_guard workLock(entry.mu);
        // `stale` is checked and `working` cleared under one lock, so a change reported at this
        // moment either is seen here or finds no worker and starts one.
        if (!entry.stale || entry.state != serverState::ready || life_.cancelled()) {
          entry.working = false;
          entry.changed.notify_all();
          return;
        }
        // Cleared before the listing, so a change that arrives during it leads to another round.
        entry.stale = false;
      }
      refreshTools(entry);
    }
  });
}

void serverPool::launch(server& entry) {
  std::uint64_t generation = 0;
  cancelContext attempt;
  std::shared_ptr<client> previous;  // a connection that died, still to be closed
  {
    std::lock_guard lock(entry.mu);
    generation = entry.generation;
    attempt = entry.attempt;
    previous = std::move(entry.link);
  }
  if (previous) previous->close();
  // Ends this start with a reason. The link is closed before the lock is taken, because onClosed
  // locks the same mutex; a start that was overtaken leaves state and notices alone.
  const auto failed = [&](const std::string& why, const std::shared_ptr<client>& link) {
    if (link) link->close();
    std::lock_guard lock(entry.mu);
    if (entry.generation != generation) return;
    entry.state = serverState::failed;
    entry.reason = why;
    entry.changed.notify_all();
    notice("MCP server " + entry.settings.name + " failed: " + why);
  };

  transportPlaces places{workingDir_, logDir_ ? *logDir_ / logName(entry.settings.name) : std::filesystem::path()};
  auto link = openTransport(entry.settings, places);
  if (!link) return failed(link.error().message, nullptr);
  clientHooks hooks;
  hooks.rootUri = fileUri(workingDir_);
  hooks.rootName = utf8FromPath(workingDir_.filename());
  // During launch the worker still counts as working, so this only sets `stale`, and the list is
  // read again once the server is ready.
  hooks.onToolsChanged = [this, &entry] { startWork(entry, true); };
  hooks.onClosed = [this, &entry, generation](const std::string& reason) {
    std::lock_guard lock(entry.mu);
    // Only the current connection of a ready server may report here; while a server is starting,
    // errors go through `failed` above.
    if (entry.generation != generation || entry.state != serverState::ready) return;
    entry.state = serverState::failed;
    entry.reason = "it stopped: " + reason;
    entry.changed.notify_all();
    notice("MCP server " + entry.settings.name + " stopped: " + reason + "; its tools are gone until it restarts");
  };
  auto connection = std::make_shared<client>(std::move(*link), std::move(hooks));
  const requestLimits limits{entry.settings.callTimeout, attempt};
  if (Status connected = connection->connect(limits); !connected) return failed(connected.error().message, connection);
  auto tools = listTools(*connection, limits);
  if (!tools) return failed(tools.error().message, connection);

  std::lock_guard lock(entry.mu);
  if (entry.generation != generation || connection->closed()) {
    // A restart or the end of the pool came first; the connection is closed
    // when its last holder lets it go.
    return;
  }
  // Link, tools and state change under one lock, so whoever `changed` wakes sees the new
  // connection together with its tools.
  entry.link = std::move(connection);
  entry.tools = std::move(*tools);
  entry.state = serverState::ready;
  entry.changed.notify_all();
}

void serverPool::refreshTools(server& entry) {
  std::shared_ptr<client> link;
  {
    std::lock_guard lock(entry.mu);
    if (entry.state != serverState::ready) return;
    link = entry.link;
  }
  // Asked without the lock, as the answer may take up to callTimeout and callers need the entry
  // meanwhile.
  auto tools = listTools(*link, {entry.settings.callTimeout, life_});
  std::lock_guard lock(entry.mu);
  // A list from a connection replaced in the meantime is dropped, and a failed listing leaves the
  // earlier tools in place.
  if (tools && entry.link == link) entry.tools = std::move(*tools);
}

std::vector<json::Value> serverPool::toolSchemas() {
  std::vector<json::Value> schemas;
  std::set<std::string> taken;
  for (const auto& entry : servers_) {
    bool restart = false;
    {
      std::lock_guard lock(entry->mu);
      if (entry->state == serverState::failed && !entry->working && entry->restarts < maxRestarts) {
        ++entry->restarts;
        restart = true;
      }
      for (const remoteTool& tool : entry->tools) {
        if (!tool.fault.empty()) continue;
        // The name is worked out before the state is checked, so tools of servers that are not
        // ready pass through `taken` here in the same order as in runTool, which ignores the state
        // when matching.
        std::string name = offeredToolName(entry->settings.name, tool.name, taken);
        if (entry->state != serverState::ready) continue;
        schemas.push_back(json::Value::makeObject(
            {{"function", json::Value::makeObject({{"description", json::Value::makeString(tool.description)},
                                                   {"name", json::Value::makeString(std::move(name))},
                                                   {"parameters", tool.schema}})},
             {"type", json::Value::makeString("function")}}));
      }
    }
    // Called after the block above, since startWork locks the same mutex.
    if (restart) startWork(*entry, false);
  }
  return schemas;
}

bool serverPool::ownsName(std::string_view toolName) { return toolName.starts_with(toolPrefix); }

toolResult serverPool::runTool(std::string_view toolName, std::string_view argumentsJson, const toolContext& context) {
  server* owner = nullptr;
  std::string remoteName;
  std::set<std::string> taken;
  for (const auto& entry : servers_) {
    std::lock_guard lock(entry->mu);
    for (const remoteTool& tool : entry->tools) {
      if (!tool.fault.empty()) continue;
      // The first match wins, whatever the server's state; one that is not ready is dealt with
      // below.
      if (offeredToolName(entry->settings.name, tool.name, taken) == toolName && !owner) {
        owner = entry.get();
        remoteName = tool.name;
      }
    }
  }
  if (!owner) return toolFailure("unknown tool: " + std::string(toolName));
  server& entry = *owner;
  const std::string& serverName = entry.settings.name;
  const cancelContext stop = context.stop.signal();

  std::shared_ptr<client> link;
  {
    const cancelHook wake = stop.onCancel([&entry] {
      std::lock_guard lock(entry.mu);
      entry.changed.notify_all();
    });
    std::unique_lock lock(entry.mu);
    // Both waits below share this deadline; the request itself then gets a callTimeout of its own.
    const auto until = Clock::now() + entry.settings.callTimeout;
    // A server that failed since its tools were offered starts again first.
    // The worker that made it ready may still be finishing when it dies; it
    // is waited for, or the restart would be skipped and the call refused.
    entry.changed.wait_until(lock, until,
                             [&] { return !entry.working || entry.state != serverState::failed || stop.cancelled(); });
    if (entry.state == serverState::failed && !entry.working && entry.restarts < maxRestarts && !stop.cancelled()) {
      ++entry.restarts;
      // startWork locks `mu` itself. It sets `starting` before it returns, so the next wait cannot
      // mistake the old failure for the new start's outcome.
      lock.unlock();
      startWork(entry, false);
      lock.lock();
    }
    entry.changed.wait_until(lock, until, [&] { return entry.state != serverState::starting || stop.cancelled(); });
    if (stop.cancelled()) return stoppedCall(stop.cause());
    // Also reached when time ran out during a start: the reason is empty then, and the text ends
    // in "is not available yet".
    if (entry.state != serverState::ready)
      return toolFailure("the MCP server " + serverName + " is not available" +
                         (entry.reason.empty() ? std::string(" yet") : ": " + entry.reason));
    link = entry.link;
  }

  const approvalQuestion question{.lead = "Call ",
                                  .subject = "the tool " + remoteName + " of the MCP server " + serverName +
                                             " with the arguments\n" + prettyJson(argumentsJson),
                                  .tail = "?",
                                  .reference = "the MCP tool above",
                                  .preview = {},
                                  .declines = "MCP tool call",
                                  .scope = approvalScope::action,
                                  .kind = approvalKind::toolCall};
  // Asked with no entry lock held, so a slow answer from the user blocks neither the hooks nor
  // other calls to this server.
  if (!entry.settings.trust)
    if (const approvalVerdict verdict = context.approved(question); !verdict) return declinedResult(question, verdict);

  const auto showProgress = [&](const progressNote& note) {
    if (context.progress) context.progress(progressText(serverName, remoteName, note));
  };
  auto answer = link->request("tools/call", callParams(remoteName, argumentsJson),
                              {entry.settings.callTimeout, stop, showProgress});
  if (!answer) {
    // A stop is told by its cause, not by the client's error text.
    if (answer.error().kind == errorKind::stopped) return stoppedCall(stop.cause());
    return toolFailure(answer.error().message);
  }
  return callResult(*answer, serverName, remoteName);
}

std::vector<serverStatus> serverPool::statuses() const {
  std::vector<serverStatus> all;
  std::set<std::string> taken;
  for (const auto& entry : servers_) {
    std::lock_guard lock(entry->mu);
    serverStatus status{entry->settings.name, entry->transportKind, entry->state, entry->reason, {}, 0};
    // A tool with a fault never reaches `taken`, just as in toolSchemas and runTool, so the names
    // shown match those offered.
    for (const remoteTool& tool : entry->tools)
      status.tools.push_back(
          {tool.fault.empty() ? offeredToolName(entry->settings.name, tool.name, taken) : "", tool.name, tool.fault});
    if (entry->link) status.skippedMessages = entry->link->skippedMessages();
    all.push_back(std::move(status));
  }
  return all;
}

// Needs no lock: `servers_` is filled in the constructor only, and the pointer stays good as long
// as the pool.
serverPool::server* serverPool::findServer(std::string_view name) const {
  for (const auto& entry : servers_)
    if (entry->settings.name == name) return entry.get();
  return nullptr;
}

Status serverPool::restart(std::string_view name) {
  server* entry = findServer(name);
  if (!entry) return fail("no MCP server is named " + std::string(name));
  if (!entry->settings.fault.empty()) return fail(entry->settings.fault);
  std::shared_ptr<client> link;
  std::thread worker;
  {
    std::lock_guard lock(entry->mu);
    // Raised before the link is closed, so the old connection's end is not reported as a failure.
    ++entry->generation;
    entry->attempt.cancel();
    link = std::move(entry->link);
    worker = std::move(entry->worker);
    // Until the new start has listed its tools, calls to them are answered as unknown.
    entry->tools.clear();
    entry->restarts = 0;
  }
  if (link) link->close();
  // The cancelled attempt and the closed link let a start or listing in progress end, so this join
  // need not wait for its full time limit.
  if (worker.joinable()) worker.join();
  {
    std::lock_guard lock(entry->mu);
    entry->working = false;
  }
  startWork(*entry, false);
  return {};
}

void serverPool::notice(std::string line) {
  std::lock_guard lock(noticesMu_);
  // Holds at most 64 lines; later ones are dropped until takeNotices empties the list. Called with
  // an entry's mutex held, so no entry may be locked while `noticesMu_` is.
  if (notices_.size() < 64) notices_.push_back(std::move(line));
}

std::vector<std::string> serverPool::takeNotices() {
  std::lock_guard lock(noticesMu_);
  return std::exchange(notices_, {});
}

}  // namespace tolvo::mcp
