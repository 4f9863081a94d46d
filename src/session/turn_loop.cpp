#include "session/turn_loop.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "api/chat_stream.h"
#include "api/service_requests.h"
#include "api/usage.h"
#include "hud/hud.h"
#include "platform/interrupt.h"
#include "session/turn_state.h"
#include "terminal/console.h"
#include "terminal/palette.h"
#include "terminal/printer.h"
#include "terminal/status_lines.h"
#include "util/cancel.h"
#include "workspace/tool_catalogue.h"

namespace tolvo {
namespace {

using namespace std::chrono_literals;

constexpr int maxRequests = 8;

// Every 150 ms asks whether the overlay's stop banner was clicked; a click
// cancels the turn. Ends with the turn or once the context is cancelled.
class overlayWatcher {
 public:
  explicit overlayWatcher(const cancelContext& context)
      : task_([this, &context] {
          std::unique_lock lock(mutex_);
          while (!over_ && !context.cancelled()) {
            if (wake_.wait_for(lock, 150ms, [this] { return over_; })) return;
            lock.unlock();
            const bool stop = hudStopRequested();
            lock.lock();
            if (stop) {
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

void printStopLine() { writeOut(dimText(hudWasInterrupted() ? "  stopped from the Tolvo HUD." : "  stopped.") + "\n"); }

std::string callID(int request, int position) {
  return "call_" + std::to_string(request) + "_" + std::to_string(position);
}

// The allowance shown in the footer; none when it cannot be had in 8 s.
std::optional<usageResponse> allowance(const Config& config) {
  const cancelContext context = cancelContext().withTimeout(8s);
  auto usage = fetchUsage(context, config);
  if (!usage) return std::nullopt;
  return *usage;
}

}  // namespace

Message screenshotMessage(const imageAttachment& shot) {
  const bool screenKnown = shot.ScreenWidth != 0 && shot.ScreenHeight != 0;
  const int screenW = screenKnown ? shot.ScreenWidth : shot.SourceWidth;
  const int screenH = screenKnown ? shot.ScreenHeight : shot.SourceHeight;
  char text[1024];
  if (shot.MapW < 1 || shot.MapH < 1) {
    std::snprintf(text, sizeof text,
                  "Screenshot of the current screen after computer_screenshot. The image is scaled to %d×%d; the "
                  "screen coordinate space is %d×%d, so send click and move coordinates in those coordinates.",
                  shot.Width, shot.Height, screenW, screenH);
  } else {
    std::snprintf(text, sizeof text,
                  "Screenshot after computer_screenshot. The image is %d×%d and covers screen x %d..%d, y %d..%d. "
                  "Convert an image point (ix,iy) to screen coordinates with x = %d + ix*%d/%d and y = %d + iy*%d/%d. "
                  "Click, drag and move take those screen coordinates. Take another screenshot after acting to "
                  "verify the result.",
                  shot.Width, shot.Height, shot.MapX, shot.MapX + shot.MapW, shot.MapY, shot.MapY + shot.MapH,
                  shot.MapX, shot.MapW, shot.Width, shot.MapY, shot.MapH, shot.Height);
  }
  return makeMessage("user", text, {shot.DataURL});
}

void runTurn(Config& config, std::vector<Message>& conversation, bool approve) {
  TurnState& state = turnState();
  state.lastScreenshot.reset();
  clearStopFlags();
  state.approvalGranted = false;
  state.approvalAsked = false;

  cancelContext context;
  std::optional<overlayWatcher> watcher(std::in_place, context);
  std::atomic<bool> interruptSeen{false};
  std::optional<platform::interruptGuard> interrupts(std::in_place, [&] {
    // The first Ctrl+C stops the turn; later ones are only absorbed.
    if (interruptSeen.exchange(true)) return;
    turnState().interrupted.exchange(1);
    context.cancel();
  });
  const std::unique_ptr<printer> reply = newPrinter();

  // The end of a turn, exactly once on every path.
  struct turnEnd {
    std::optional<platform::interruptGuard>& interrupts;
    std::optional<overlayWatcher>& watcher;
    const cancelContext& context;
    ~turnEnd() {
      interrupts.reset();
      watcher.reset();
      context.cancel();
      turnState().interrupted.exchange(0);
      hudClose();
    }
  } end{interrupts, watcher, context};

  std::optional<Usage> lastUsage;
  for (int request = 0; request < maxRequests; ++request) {
    const chatReply result = streamChat(context, config, conversation, toolsFor(config), *reply);
    if (result.usage) lastUsage = result.usage;
    if (result.error) {
      reply->endReply();
      if (result.error->isCancellation()) printStopLine();
      else printError(result.error->toError());
      return;
    }

    Message assistant = makeMessage("assistant", result.text);
    assistant.ToolCalls = result.toolCalls;
    for (std::size_t i = 0; i < assistant.ToolCalls.size(); ++i)
      if (assistant.ToolCalls[i].ID.empty()) assistant.ToolCalls[i].ID = callID(request, static_cast<int>(i));
    conversation.push_back(assistant);
    reply->endReply();
    if (assistant.ToolCalls.empty()) break;

    for (const ToolCall& call : assistant.ToolCalls) {
      printToolCall(call);
      state.lastScreenshot.reset();
      const toolResult outcome = runTool(config, call, approve);
      printToolResult(outcome.ok, outcome.text);
      Message answer = makeMessage("tool", outcome.text);
      answer.ToolCallID = call.ID;
      answer.Name = call.Function.Name;
      conversation.push_back(std::move(answer));
      if (stopPending()) {
        printStopLine();
        return;
      }
      if (call.Function.Name == "computer_screenshot" && outcome.ok && state.lastScreenshot) {
        conversation.push_back(screenshotMessage(*state.lastScreenshot));
        state.lastScreenshot.reset();
      }
    }
  }

  printFooter(lastUsage, allowance(config));
}

}  // namespace tolvo
