#include "commands/context_commands.h"

#include "api/chat_stream.h"
#include "context/context_window.h"
#include "platform/interrupt.h"
#include "terminal/palette.h"
#include "terminal/status_lines.h"
#include "util/cancel.h"
#include "util/utf8.h"

namespace tolvo {
namespace {

void row(outputSink& out, std::string_view label, const std::string& value) {
  out.write("  " + grayText(utf8::padRight(label, 15)) + " " + whiteText(value) + "\n");
}

std::string tokens(std::int64_t count) { return commas(count) + " tokens"; }

}  // namespace

void compactCommand(const Config& config, conversationLog& conversation, contextWindow& window, std::string_view focus,
                    outputSink& out) {
  const cancelContext context;
  const platform::interruptGuard interrupts([&] { context.cancel(); });
  const quietRequest send = [&](const std::vector<Message>& request) {
    silentReply quiet;
    return streamChat(context, config, request, {}, quiet);
  };
  if (!window.compact(conversation, std::string(focus), send, out))
    out.write(dimText("  stopped: the conversation is as it was") + "\n");
}

void contextCommand(const std::vector<Message>& conversation, const contextWindow& window, outputSink& out) {
  const contextMakeup makeup = window.makeup(conversation);
  const contextBudget& budget = window.budget();
  out.write("\n");
  row(out, "messages", commas(static_cast<std::int64_t>(makeup.messages)));
  row(out, "system", tokens(makeup.system));
  row(out, "user", tokens(makeup.user));
  row(out, "assistant", tokens(makeup.assistant));
  row(out, "tool results", tokens(makeup.toolResults));
  row(out, "images",
      tokens(makeup.imageTotal) + " · " + commas(static_cast<std::int64_t>(makeup.images)) +
          (makeup.images == 1 ? " image" : " images"));
  row(out, "estimated", "about " + tokens(makeup.total()));
  if (const auto reported = budget.lastPromptTokens())
    row(out, "last request", tokens(*reported) + " as the service counted them");
  if (const auto size = budget.window()) {
    const std::int64_t used = budget.expectedTokens(conversation);
    row(out, "window",
        tokens(*size) + " " + std::string(budget.windowSource()) + " · " + std::to_string(used * 100 / *size) +
            "% used");
  } else {
    row(out, "window", "unknown until the service reports it (or \"contextWindow\" in the settings)");
  }
  out.write("\n");
}

}  // namespace tolvo
