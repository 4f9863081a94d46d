/*
 * Holds the parts of one session together and hands them to runTurn() for each turn. liveServices
 * connects a turn to the service and sends each tool call either to the MCP pool or to the
 * program's own tools. The desktop and the project context are made at first use and kept until
 * reset; the sandbox exists only after startSandbox() or switchSandbox(), and the MCP servers wait
 * for startMcpServers().
 */
#include "session/agent_session.h"

#include <chrono>
#include <system_error>

#include "api/chat_stream.h"
#include "api/service_requests.h"
#include "core/show_thinking_setting.h"
#include "core/tool_args.h"
#include "mcp/server_settings.h"
#include "platform/env.h"
#include "platform/files.h"
#include "sandbox/sandbox_mode.h"
#include "session/tool_catalogue.h"
#include "terminal/output_sink.h"
#include "terminal/palette.h"
#include "terminal/printer.h"
#include "terminal/visible_text.h"
#include "util/cancel.h"
#include "util/paths.h"

namespace tolvo {
namespace {

using namespace std::chrono_literals;

// The service, the tool catalogue and the allowance of the program. Without
// a desktop to drive, the computer tools are not offered.
class liveServices final : public turnServices {
 public:
  // Called while the session is still being constructed, so it may only store the reference and
  // not use the session yet.
  explicit liveServices(agentSession& session) : session_(session) {}

  chatReply streamReply(const cancelContext& context, const Config& config, const std::vector<Message>& conversation,
                        const std::vector<json::Value>& tools, replySink& sink) override {
    return streamChat(context, config, conversation, tools, sink);
  }
  // The MCP servers' tools follow the program's own while the tools switch
  // is on.
  std::vector<json::Value> toolsFor(const Config& config) override {
    session_.printMcpNotices();
    // The desktop is probed only when its tools may be offered.
    std::vector<json::Value> tools = tolvo::toolsFor(config, config.Computer && session_.desktop().usable());
    // Returns only the program's own list, leaving the MCP tools out.
    if (!config.Tools) return tools;
    for (json::Value& tool : session_.mcpServers().toolSchemas()) tools.push_back(std::move(tool));
    return tools;
  }
  toolResult runTool(const Config& config, const ToolCall& call, const toolContext& context) override {
    if (!mcp::serverPool::ownsName(call.Function.Name)) return tolvo::runTool(config, call, context);
    // Checked again at the call, since a call can name a tool that was not offered.
    if (!config.Tools) return toolFailure("the file and shell tools are off — turn them on with /tools on");
    // The decoding is only a check: the server pool gets the argument text unchanged.
    if (!toolArgs::decode(call.Function.Arguments))
      return toolFailure("invalid tool arguments: the arguments are not a JSON object");
    return session_.mcpServers().runTool(call.Function.Name, call.Function.Arguments, context);
  }
  // None when it cannot be had in 8 s.
  std::optional<usageResponse> allowance(const Config& config) override {
    auto usage = fetchUsage(cancelContext().withTimeout(8s), config);
    if (!usage) return std::nullopt;
    return *usage;
  }

 private:
  agentSession& session_;
};

// <settings>/mcp, owner-only, where the servers' standard error is kept;
// made only when there are servers.
std::optional<std::filesystem::path> mcpLogDir(const std::vector<mcp::serverSettings>& servers) {
  // Having no directory is not an error: the pool is built all the same, with an empty optional.
  const auto settings = settingsDir();
  if (servers.empty()) return std::nullopt;
  if (!settings) return std::nullopt;
  const std::filesystem::path dir = *settings / "mcp";
  if (!platform::createPrivateDirectories(dir)) return std::nullopt;
  return dir;
}

std::unique_ptr<mcp::serverPool> makeServerPool(const Config& config, const std::filesystem::path& workingDir) {
  std::vector<mcp::serverSettings> servers = mcp::configuredServers(config);
  // Must come before the next line, which moves the server list away.
  std::optional<std::filesystem::path> logDir = mcpLogDir(servers);
  return std::make_unique<mcp::serverPool>(std::move(servers), workingDir, std::move(logDir));
}

// A current directory that cannot be determined, such as a deleted one, gives an empty path
// instead of an exception.
std::filesystem::path workingDirOrNone() {
  std::error_code unknown;
  std::filesystem::path dir = std::filesystem::current_path(unknown);
  return unknown ? std::filesystem::path() : dir;
}

}  // namespace

// Later members are built from config_ and workingDir_, not from the parameter, which has been
// moved from. Members are initialised in the order of their declaration, so the class must declare
// those two before gate_ and mcpServers_, and reader_ before console_.
agentSession::agentSession(Config config, outputSink& notices)
    : config_(std::move(config)),
      notices_(notices),
      keeper_(notices),
      reader_(standardInputReader()),
      console_{*reader_, stop_},
      services_(std::make_unique<liveServices>(*this)),
      workingDir_(workingDirOrNone()),
      gate_(readCommandRules(config_, hostGrammar()), hostGrammar()),
      mcpServers_(makeServerPool(config_, workingDir_)) {
  conversation_.setObserver(&keeper_);
}

void agentSession::startMcpServers() {
  // Makes repeated calls harmless: the servers are started once per session.
  if (mcpStarted_) return;
  mcpStarted_ = true;
  mcpServers_->startAll();
}

void agentSession::printMcpNotices() {
  for (const std::string& notice : mcpServers_->takeNotices())
    notices_.write(dimText("  " + visibleLine(notice)) + "\n");
}

agentSession::~agentSession() = default;

const desktopChoice& agentSession::desktop() {
  if (!desktop_) desktop_.emplace(chooseDesktop(stop_));
  return *desktop_;
}

// Ends any reference that desktop() returned earlier; the next call chooses anew.
void agentSession::reprobeDesktop() { desktop_.reset(); }

void agentSession::switchSandbox(sandboxMode mode) {
  // Default settings have the mode off, so this creates the sandbox without probing; setMode()
  // then probes if the new mode needs it.
  if (!sandbox_) startSandbox({});
  sandbox_->setMode(mode);
  placeContext_.reset();  // it tells the model the mode
}

void agentSession::startSandbox(sandbox::sandboxSettings settings) {
  const std::string home = platform::homeDir();
  // Replacing an earlier sandbox destroys it, and its temporary directory goes with it.
  sandbox_ = std::make_unique<sandbox::sessionSandbox>(std::move(settings), pathFromUtf8(home), settingsDir());
}

// Problems with the settings are told even when the mode is off. After them comes at most one
// line: previewLine() is empty unless confinement is full, and then missingLine() is empty.
// Calling found() first matters, because previewLine() relies on its result.
std::vector<std::string> agentSession::sandboxNotices() {
  if (!sandbox_) return {};
  std::vector<std::string> notices = sandbox_->settings().problems;
  if (sandbox_->mode() == sandboxMode::off) return notices;
  if (std::string missing = sandbox::missingLine(sandbox_->found()); !missing.empty())
    notices.push_back(std::move(missing));
  if (std::string preview = sandbox_->previewLine(workingDir_); !preview.empty()) notices.push_back(std::move(preview));
  return notices;
}

turnServices& agentSession::services() { return *services_; }

// Opens a new undo step before the turn can change anything; null when the keeper has no undo
// store.
undoPort* agentSession::undoForNextTurn() {
  undoStore* undo = keeper_.undo();
  if (undo) undo->beginTurn();
  return undo;
}

// The parts point to the local printer and to members, so they are good only for this call. asker_
// is read when a question comes up, and must be set by then.
void agentSession::takeTurn() {
  const std::unique_ptr<printer> reply =
      newPrinter(showThinking(config_) ? thinkingShown::streamed : thinkingShown::oneLine);
  undoPort* undo = undoForNextTurn();
  turnParts parts{*services_,
                  *reply,
                  standardOutput(),
                  turn_,
                  hud_,
                  *desktop().desktop,
                  [this](const approvalQuestion& question) { return gate_.decide(question, *asker_); },
                  workingDir_,
                  undo,
                  &window_,
                  placeContext().text};
  // Null when no sandbox was ever started.
  parts.sandbox = sandbox_.get();
  runTurn(config_, conversation_, true, parts);
}

// Built once and kept, with the sandbox mode only when there is a sandbox. A change to what it
// describes needs a reset, as in switchSandbox(), which also ends references returned before.
const projectContext& agentSession::placeContext() {
  if (!placeContext_) {
    const auto mode = sandbox_ ? std::optional(std::string(sandboxModeName(sandbox_->mode()))) : std::nullopt;
    placeContext_ = contextOfThisPlace(config_, workingDir_, mode);
  }
  return *placeContext_;
}

}  // namespace tolvo
