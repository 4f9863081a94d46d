#include "session/turn_loop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "core/stop.h"
#include "platform/interrupt.h"
#include "session/condense.h"
#include "terminal/palette.h"
#include "terminal/status_lines.h"
#include "util/cancel.h"

namespace tolvo {
namespace {

using namespace std::chrono_literals;

constexpr int maxRequests = 8;

// Every 150 ms asks the stop check, which polls the overlay's stop banner;
// a stop cancels the turn. Ends with the turn or once the context is
// cancelled.
class overlayWatcher {
 public:
  overlayWatcher(const cancelContext& context, const stopCheck& stop)
      : task_([this, &context, &stop] {
          std::unique_lock lock(mutex_);
          while (!over_ && !context.cancelled()) {
            if (wake_.wait_for(lock, 150ms, [this] { return over_; })) return;
            lock.unlock();
            const bool stopped = stop.requested();
            lock.lock();
            if (stopped) {
              context.cancel();
              return;
            }
          }
        }) {}
  ~overlayWatcher() {
    {
      std::lock_guard lock(mutex_);
      over_ = true;
    }
    wake_.notify_all();
    task_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool over_ = false;
  std::thread task_;
};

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

// Condenses the conversation during the turn; false when stopped meanwhile.
// `turnStart` follows the turn's first message: compaction keeps the latest
// exchange's messages, if only as stubs.
bool condenseDuringTurn(const cancelContext& context, Config& config, conversationLog& conversation,
                        const turnParts& parts, contextBudget& budget, std::size_t& turnStart) {
  const quietRequest send = [&](const std::vector<Message>& request) {
    silentReply quiet;
    return parts.services.streamReply(context, config, request, {}, quiet);
  };
  const std::size_t fromEnd = conversation.size() - turnStart;
  if (!condense(conversation, budget.goal(conversation.messages()), send, budget, parts.out)) return false;
  turnStart = conversation.size() - std::min(fromEnd, conversation.size());
  return true;
}

// The turn itself; runTurn adds the answer to running out of memory.
void runTurnRequests(Config& config, conversationLog& conversation, bool approve, const turnParts& parts,
                     std::size_t& turnStart) {
  turnState& state = parts.state;
  state.beginTurn();
  const stopCheck stop(state, parts.hud);

  cancelContext context;
  std::optional<overlayWatcher> watcher(std::in_place, context, stop);
  std::atomic<bool> interruptSeen{false};
  std::optional<platform::interruptGuard> interrupts(std::in_place, [&] {
    // The first Ctrl+C stops the turn; later ones are only absorbed.
    if (interruptSeen.exchange(true)) return;
    state.setInterrupted();
    context.cancel();
  });

  // The end of a turn, exactly once on every path.
  struct turnEnd {
    std::optional<platform::interruptGuard>& interrupts;
    std::optional<overlayWatcher>& watcher;
    const cancelContext& context;
    turnState& state;
    hudPort& hud;
    ~turnEnd() {
      interrupts.reset();
      watcher.reset();
      context.cancel();
      state.clearInterrupted();
      hud.close();
      state.clearHudStopped();
    }
  } end{interrupts, watcher, context, state, parts.hud};

  const toolContext tools{approve, parts.ask, stop, parts.hud, parts.desktop, state, parts.workingDir, parts.undo};
  outputSink& out = parts.out;
  std::optional<Usage> lastUsage;
  contextBudget noBudget;
  contextBudget& budget = parts.budget != nullptr ? *parts.budget : noBudget;
  const auto stopped = [&] {
    parts.reply.endReply();
    printStopLine(out, stop);
  };
  const auto send = [&] {
    return parts.services.streamReply(context, config, conversation.messages(), parts.services.toolsFor(config),
                                      parts.reply);
  };
  for (int request = 0; request < maxRequests; ++request) {
    if (budget.dueBeforeSending(conversation.messages()) &&
        !condenseDuringTurn(context, config, conversation, parts, budget, turnStart))
      return stopped();
    chatReply result = send();
    if (result.overflow) {
      // Once per request: condense, then send it again as if nothing happened.
      budget.learn(*result.overflow);
      parts.reply.endReply();
      if (!condenseDuringTurn(context, config, conversation, parts, budget, turnStart)) return stopped();
      result = send();
    }
    if (result.usage) {
      lastUsage = result.usage;
      budget.noteUsage(*result.usage, conversation.size());
    }
    if (result.error) {
      parts.reply.endReply();
      if (result.error->isCancellation()) printStopLine(out, stop);
      else printError(result.error->toError(), out);
      return;
    }

    Message assistant = makeMessage("assistant", result.text);
    assistant.ToolCalls = result.toolCalls;
    for (std::size_t i = 0; i < assistant.ToolCalls.size(); ++i)
      if (assistant.ToolCalls[i].ID.empty()) assistant.ToolCalls[i].ID = callID(request, static_cast<int>(i));
    conversation.append(assistant);
    parts.reply.endReply();
    if (assistant.ToolCalls.empty()) break;

    for (const ToolCall& call : assistant.ToolCalls) {
      printToolCall(call, out);
      const toolResult outcome = parts.services.runTool(config, call, tools);
      printToolResult(outcome.ok, outcome.text, out);
      Message answer = makeMessage("tool", outcome.text);
      answer.ToolCallID = call.ID;
      answer.Name = call.Function.Name;
      conversation.append(std::move(answer));
      if (state.stopPending()) {
        printStopLine(out, stop);
        return;
      }
      for (const toolAttachment& attachment : outcome.attachments) conversation.append(attachmentMessage(attachment));
    }
  }

  printFooter(lastUsage, parts.services.allowance(config), out);
}

}  // namespace

void runTurn(Config& config, conversationLog& conversation, bool approve, const turnParts& parts) {
  std::size_t before = conversation.size();
  try {
    runTurnRequests(config, conversation, approve, parts, before);
  } catch (const std::bad_alloc&) {
    // Whatever the turn added may be half done (a call without its result):
    // the conversation goes back to how the turn found it.
    conversation.truncate(before);
    parts.reply.endReply();
    printError(Error{"not enough memory for this turn: it was ended, and the conversation is as it was before it"},
               parts.out);
  }
}

}  // namespace tolvo
