#include "session/turn_loop.h"

#include <algorithm>
#include <new>
#include <utility>

#include "context/token_estimate.h"
#include "core/stop.h"
#include "platform/interrupt.h"
#include "session/project_context.h"
#include "terminal/palette.h"
#include "terminal/status_lines.h"
#include "terminal/visible_text.h"
#include "util/cancel.h"
#include "util/json_scan.h"
#include "util/strings.h"
#include "util/utf8.h"

namespace tolvo {
namespace {

constexpr int defaultTurnRequests = 8;
constexpr int maxTurnRequests = 1000;
constexpr std::size_t progressBytes = 60;

void printStopLine(outputSink& out, const stopCheck& stop) {
  out.write(dimText("  " + stopWording(stop.cause()) + ".") + "\n");
}

std::string callID(int request, int position) {
  return "call_" + std::to_string(request) + "_" + std::to_string(position);
}

// The user message that hands an image from a tool's result to the model.
Message attachmentMessage(const toolAttachment& attachment) {
  return makeMessage("user", attachment.note, {attachment.image.DataURL});
}

// The turn itself; runTurn adds the answer to running out of memory.
turnEnding runTurnRequests(Config& config, conversationLog& conversation, bool approve, const turnParts& parts,
                           std::size_t& turnStart) {
  turnState& state = parts.state;
  state.beginTurn();
  const stopCheck stop(state);

  // The turn's stop signal is also the request's context: Ctrl+C and the
  // overlay's banner cancel it, and the request, tools and questions wake.
  const cancelContext context = state.stopSignal();
  std::optional<hudBannerWatch> banner(std::in_place, context, parts.hud);
  // Ctrl+C stops the turn; while the guard lives, later presses are absorbed.
  std::optional<platform::interruptGuard> interrupts(std::in_place,
                                                     [context] { context.cancel(stopCause::interrupt); });

  // The end of a turn, exactly once on every path.
  struct turnEnd {
    std::optional<platform::interruptGuard>& interrupts;
    std::optional<hudBannerWatch>& banner;
    const cancelContext& context;
    turnState& state;
    hudPort& hud;
    ~turnEnd() {
      interrupts.reset();
      banner.reset();
      context.cancel();
      hud.close();
      state.clearStop();
    }
  } end{interrupts, banner, context, state, parts.hud};

  // A tool's progress stands in one line the result's line replaces; only
  // where lines can be erased, as for the spinner.
  bool progressShown = false;
  const auto showProgress = [&](const std::string& text) {
    if (!colourEnabled()) return;
    // Cut short enough never to wrap, so the erase takes the whole of it.
    std::string shown = visibleLine(text);
    shown.resize(utf8::completePrefix(std::string_view(shown).substr(0, progressBytes)));
    parts.out.write(std::string(palette::eraseLine) + dimText("  … " + shown));
    progressShown = true;
  };
  const toolContext tools{approve, parts.ask,        stop,       parts.hud,    parts.desktop,
                          state,   parts.workingDir, parts.undo, showProgress, parts.sandbox};
  outputSink& out = parts.out;
  std::optional<Usage> lastUsage;
  contextWindow noWindow;
  contextWindow& window = parts.window != nullptr ? *parts.window : noWindow;
  // Summaries for compaction go out on the turn's context and are not shown.
  const quietRequest summarise = [&](const std::vector<Message>& request) {
    silentReply quiet;
    return parts.services.streamReply(context, config, request, {}, quiet);
  };
  const auto stopped = [&] {
    parts.reply.endReply();
    printStopLine(out, stop);
    return turnEnding::stopped;
  };
  const auto send = [&](const std::vector<json::Value>& offered) {
    parts.reply.requestSent();
    if (parts.projectContext.empty())
      return parts.services.streamReply(context, config, conversation.messages(), offered, parts.reply);
    return parts.services.streamReply(
        context, config, withProjectContext(conversation.messages(), parts.projectContext), offered, parts.reply);
  };
  const int limit = parts.requestLimit.value_or(turnRequestLimit(config));
  bool limitReached = false;
  const std::int64_t contextTokens = estimateTextTokens(parts.projectContext);
  for (int request = 0; request < limit; ++request) {
    // Built afresh for every request, so that a switch changed meanwhile
    // holds; counted with the session context until the service reports.
    const std::vector<json::Value> offered = parts.services.toolsFor(config);
    window.countBeside(contextTokens + estimateSchemaTokens(offered));
    if (!window.fitBeforeSending(conversation, summarise, out, turnStart)) return stopped();
    chatReply result = send(offered);
    if (result.overflow) {
      // Once per request: condense, then send it again as if nothing happened.
      parts.reply.endReply();
      if (!window.recover(*result.overflow, conversation, summarise, out, turnStart)) return stopped();
      result = send(offered);
    }
    if (result.usage) {
      lastUsage = result.usage;
      window.noteUsage(*result.usage, conversation.size());
    }
    if (result.error) {
      if (result.error->isCancellation()) return stopped();
      parts.reply.endReply();
      printError(result.error->toError(), out);
      if (parts.observer) parts.observer->failed(result.error->toError());
      return turnEnding::failed;
    }

    Message assistant = result.assistantMessage();
    for (std::size_t i = 0; i < assistant.ToolCalls.size(); ++i)
      if (assistant.ToolCalls[i].ID.empty()) assistant.ToolCalls[i].ID = callID(request, static_cast<int>(i));
    conversation.append(assistant);
    parts.reply.endReply();
    if (parts.observer) parts.observer->replied(conversation.messages().back());
    if (assistant.ToolCalls.empty()) break;

    for (const ToolCall& call : assistant.ToolCalls) {
      printToolCall(call, out);
      const toolResult outcome = parts.services.runTool(config, call, tools);
      if (std::exchange(progressShown, false)) out.write(palette::eraseLine);
      printToolResult(outcome.ok, outcome.text, out);
      Message answer = makeMessage("tool", outcome.text);
      answer.ToolCallID = call.ID;
      answer.Name = call.Function.Name;
      conversation.append(std::move(answer));
      if (state.stopPending()) {
        printStopLine(out, stop);
        return turnEnding::stopped;
      }
      for (const toolAttachment& attachment : outcome.attachments) conversation.append(attachmentMessage(attachment));
    }
    limitReached = request + 1 == limit;
  }

  if (limitReached)
    out.write(dimText("  the turn stopped at its limit of " + plural(static_cast<std::size_t>(limit), "request") +
                      " (\"turnRequests\" in the settings); the results so far are kept, and your next message "
                      "goes on from here") +
              "\n");
  printFooter(lastUsage, parts.services.allowance(config), out);
  return limitReached ? turnEnding::requestLimit : turnEnding::answered;
}

}  // namespace

std::optional<int> configuredTurnRequests(const Config& config) {
  const auto setting = extraSetting(config, "turnRequests");
  if (!setting || setting->kind != json::scannedKind::number) return std::nullopt;
  const auto value = parseDecimal(setting->text);
  if (!value || *value < 1 || *value > maxTurnRequests) return std::nullopt;
  return *value;
}

int turnRequestLimit(const Config& config) { return configuredTurnRequests(config).value_or(defaultTurnRequests); }

turnEnding runTurn(Config& config, conversationLog& conversation, bool approve, const turnParts& parts) {
  std::size_t before = conversation.size();
  try {
    return runTurnRequests(config, conversation, approve, parts, before);
  } catch (const std::bad_alloc&) {
    // Whatever the turn added may be half done (a call without its result):
    // the conversation goes back to how the turn found it.
    conversation.truncate(before);
    parts.reply.endReply();
    const Error error{"not enough memory for this turn: it was ended, and the conversation is as it was before it"};
    printError(error, parts.out);
    if (parts.observer) parts.observer->failed(error);
    return turnEnding::failed;
  }
}

}  // namespace tolvo
