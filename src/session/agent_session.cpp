#include "session/agent_session.h"

#include <chrono>
#include <system_error>

#include "api/chat_stream.h"
#include "api/service_requests.h"
#include "session/tool_catalogue.h"
#include "terminal/output_sink.h"
#include "terminal/printer.h"
#include "util/cancel.h"

namespace tolvo {
namespace {

using namespace std::chrono_literals;

// The service, the tool catalogue and the allowance of the program. Without
// a desktop to drive, the computer tools are not offered.
class liveServices final : public turnServices {
 public:
  explicit liveServices(agentSession& session) : session_(session) {}

  chatReply streamReply(const cancelContext& context, const Config& config, const std::vector<Message>& conversation,
                        const std::vector<json::Value>& tools, replySink& sink) override {
    return streamChat(context, config, conversation, tools, sink);
  }
  std::vector<json::Value> toolsFor(const Config& config) override {
    return tolvo::toolsFor(config, session_.desktop().usable());
  }
  toolResult runTool(const Config& config, const ToolCall& call, const toolContext& context) override {
    return tolvo::runTool(config, call, context);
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

std::filesystem::path workingDirOrNone() {
  std::error_code unknown;
  std::filesystem::path dir = std::filesystem::current_path(unknown);
  return unknown ? std::filesystem::path() : dir;
}

}  // namespace

agentSession::agentSession(Config config)
    : config_(std::move(config)),
      keeper_(standardOutput()),
      reader_(standardInputReader()),
      console_{*reader_, stop_},
      services_(std::make_unique<liveServices>(*this)),
      workingDir_(workingDirOrNone()) {
  conversation_.setObserver(&keeper_);
}

agentSession::~agentSession() = default;

const desktopChoice& agentSession::desktop() {
  if (!desktop_) desktop_.emplace(chooseDesktop(stop_));
  return *desktop_;
}

void agentSession::reprobeDesktop() { desktop_.reset(); }

turnServices& agentSession::services() { return *services_; }

void agentSession::takeTurn() {
  const std::unique_ptr<printer> reply = newPrinter();
  undoStore* undo = keeper_.undo();
  if (undo) undo->beginTurn();
  runTurn(
      config_, conversation_, true,
      {*services_, *reply, standardOutput(), turn_, hud_, *desktop().desktop,
       [this](const approvalQuestion& question) { return console_.confirm(question); }, workingDir_, undo, &budget_});
}

}  // namespace tolvo
