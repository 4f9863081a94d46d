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
  // The sandbox commands run in; none: as with the sandbox off.
  commandSandbox* sandbox = nullptr;
};

// The requests a turn may make: the settings' "turnRequests" when it is a
// whole number from 1 to 1,000, otherwise 8.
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
void runTurn(Config& config, conversationLog& conversation, bool approve, const turnParts& parts);

}  // namespace tolvo
