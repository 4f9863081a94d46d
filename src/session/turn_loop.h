#pragma once
// One turn of the agent: stream a reply, run the tools it asks for, append
// their results and ask again, up to eight requests (or as many as the
// settings' "turnRequests" says).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "api/chat_stream.h"
#include "context/context_window.h"
#include "core/config.h"
#include "core/conversation_log.h"
#include "core/desktop.h"
#include "core/hud_port.h"
#include "core/message.h"
#include "core/reply_sink.h"
#include "core/tool_context.h"
#include "core/tool_result.h"
#include "core/turn_state.h"
#include "core/usage.h"
#include "terminal/output_sink.h"

namespace tolvo {

// The service and the tools as a turn uses them. The program's own talk to
// the service and run the tool catalogue; tests script them.
class turnServices {
 public:
  virtual ~turnServices() = default;
  // Streams one reply into `sink` (see streamChat).
  virtual chatReply streamReply(const cancelContext& context, const Config& config,
                                const std::vector<Message>& conversation, const std::vector<json::Value>& tools,
                                replySink& sink) = 0;
  virtual std::vector<json::Value> toolsFor(const Config& config) = 0;
  virtual toolResult runTool(const Config& config, const ToolCall& call, const toolContext& context) = 0;
  // The account's allowance for the footer; none when it cannot be had.
  virtual std::optional<usageResponse> allowance(const Config& config) = 0;
};

// How a turn ended.
enum class turnEnding {
  answered,      // with a reply that asks for no tools
  requestLimit,  // after its last allowed request, whose tools did run
  stopped,       // Ctrl+C, the overlay's banner, or a stop from outside
  failed,        // the service, the network, or memory failed it
};

// What a turn did, step by step, for a caller that reports it elsewhere than
// in the turn's own lines (a run without a terminal). Called on the turn's
// task, after the conversation has changed.
class turnObserver {
 public:
  virtual ~turnObserver() = default;
  // The reply was added as this assistant message, its calls' ids filled in.
  virtual void replied(const Message& assistant) = 0;
  // The turn ends with this error.
  virtual void failed(const Error& error) = 0;
};

// Everything a turn works with besides the settings and the conversation.
struct turnParts {
  turnServices& services;
  replySink& reply;  // the reply printer
  outputSink& out;   // tool lines, errors, the stop line and the footer
  turnState& state;
  hudPort& hud;
  desktopBackend& desktop;
  approvalPrompt ask;
  std::filesystem::path workingDir;
  undoPort* undo = nullptr;  // keeps what writes replace; none: nothing is kept
  // What is known of the model's window, kept across turns; without it a
  // turn condenses only when the service refuses a request.
  contextWindow* window = nullptr;
  // Sent in front of the first user message of every request (see
  // project_context.h); empty: nothing.
  std::string projectContext = {};
  // The requests the turn may make; none: turnRequestLimit of the settings.
  std::optional<int> requestLimit = std::nullopt;
  turnObserver* observer = nullptr;  // none: the turn's lines say it all
  // The sandbox commands run in; none: as with the sandbox off.
  commandSandbox* sandbox = nullptr;
};

// The settings' "turnRequests" when it is a whole number from 1 to 1,000.
std::optional<int> configuredTurnRequests(const Config& config);
// The requests a turn may make: configuredTurnRequests, otherwise 8.
int turnRequestLimit(const Config& config);

// Grows `conversation` by the turn's messages; prints everything it has to
// say. Ctrl+C and the overlay's stop banner end the turn cleanly. Before a
// request that would nearly fill a known window, and once after the service
// refuses one for its length, the conversation is condensed (and the refused
// request sent again); a stop while condensing leaves it as it was. With
// `approve` set, writes, commands and desktop control ask first. Images a
// tool's result carries follow its tool message, one user message each.
// Running out of memory ends the turn with an error line and leaves the
// conversation as the turn found it.
turnEnding runTurn(Config& config, conversationLog& conversation, bool approve, const turnParts& parts);

}  // namespace tolvo
