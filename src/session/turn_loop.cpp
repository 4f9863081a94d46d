#include "session/turn_loop.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <thread>

#include "api/service_requests.h"
#include "computer/desktop_choice.h"
#include "core/stop.h"
#include "hud/hud.h"
#include "platform/interrupt.h"
#include "session/console_input.h"
#include "session/tool_catalogue.h"
#include "terminal/palette.h"
#include "terminal/printer.h"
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

// The service, the tool catalogue and the allowance of the program.
class liveServices final : public turnServices {
 public:
  // Without a desktop to drive, the computer tools are not offered.
  explicit liveServices(bool computerAvailable) : computerAvailable_(computerAvailable) {}

  chatReply streamReply(const cancelContext& context, const Config& config, const std::vector<Message>& conversation,
                        const std::vector<json::Value>& tools, replySink& sink) override {
    return streamChat(context, config, conversation, tools, sink);
  }
  std::vector<json::Value> toolsFor(const Config& config) override {
    return tolvo::toolsFor(config, computerAvailable_);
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
  bool computerAvailable_;
};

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

namespace {

// The turn itself; runTurn adds the answer to running out of memory.
void runTurnRequests(Config& config, std::vector<Message>& conversation, bool approve, const turnParts& parts) {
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

  const toolContext tools{approve, parts.ask, stop, parts.hud, parts.desktop, state, parts.workingDir};
  outputSink& out = parts.out;
  std::optional<Usage> lastUsage;
  for (int request = 0; request < maxRequests; ++request) {
    const chatReply result =
        parts.services.streamReply(context, config, conversation, parts.services.toolsFor(config), parts.reply);
    if (result.usage) lastUsage = result.usage;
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
    conversation.push_back(assistant);
    parts.reply.endReply();
    if (assistant.ToolCalls.empty()) break;

    for (const ToolCall& call : assistant.ToolCalls) {
      printToolCall(call, out);
      state.dropScreenshot();
      const toolResult outcome = parts.services.runTool(config, call, tools);
      printToolResult(outcome.ok, outcome.text, out);
      Message answer = makeMessage("tool", outcome.text);
      answer.ToolCallID = call.ID;
      answer.Name = call.Function.Name;
      conversation.push_back(std::move(answer));
      if (state.stopPending()) {
        printStopLine(out, stop);
        return;
      }
      if (call.Function.Name != "computer_screenshot" || !outcome.ok) continue;
      if (std::optional<imageAttachment> shot = state.takeScreenshot())
        conversation.push_back(screenshotMessage(*shot));
    }
  }

  printFooter(lastUsage, parts.services.allowance(config), out);
}

}  // namespace

void runTurn(Config& config, std::vector<Message>& conversation, bool approve, const turnParts& parts) {
  const std::size_t before = conversation.size();
  try {
    runTurnRequests(config, conversation, approve, parts);
  } catch (const std::bad_alloc&) {
    // Whatever the turn added may be half done (a call without its result):
    // the conversation goes back to how the turn found it.
    conversation.erase(conversation.begin() + static_cast<std::ptrdiff_t>(before), conversation.end());
    parts.reply.endReply();
    printError(Error{"not enough memory for this turn: it was ended, and the conversation is as it was before it"},
               parts.out);
  }
}

void runTurn(Config& config, std::vector<Message>& conversation, bool approve) {
  const desktopChoice desktop = chooseDesktop(sessionStop());
  liveServices services(desktop.usable());
  const std::unique_ptr<printer> reply = newPrinter();
  std::error_code noWorkingDir;
  const std::filesystem::path workingDir = std::filesystem::current_path(noWorkingDir);
  runTurn(config, conversation, approve,
          {services, *reply, standardOutput(), processTurnState(), liveHud(), *desktop.desktop,
           [](const approvalQuestion& question) { return confirm(question); },
           noWorkingDir ? std::filesystem::path() : workingDir});
}

}  // namespace tolvo
