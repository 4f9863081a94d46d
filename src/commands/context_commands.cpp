/*
 * Runs the two commands that condense and describe the conversation. Compacting hands the window a
 * function that sends a request without showing the reply, with Ctrl+C tied to the cancel context
 * those requests share. The description changes nothing: it gathers the window's counts and its
 * own estimates for what travels beside the conversation, prints them as aligned rows, and ends
 * with the session context and its instruction files.
 */
#include "commands/context_commands.h"

#include "api/chat_stream.h"
#include "context/context_window.h"
#include "context/token_estimate.h"
#include "platform/interrupt.h"
#include "terminal/palette.h"
#include "terminal/status_lines.h"
#include "terminal/visible_text.h"
#include "util/cancel.h"
#include "util/strings.h"
#include "util/utf8.h"

namespace tolvo {
namespace {

// The width 15 is that of the longest label, "session context"; a longer one needs it raised to
// keep the values aligned. Padding comes before colouring, so that colour codes cannot count
// towards the width.
void row(outputSink& out, std::string_view label, const std::string& value) {
  out.write("  " + grayText(utf8::padRight(label, 15)) + " " + whiteText(value) + "\n");
}

std::string tokens(std::int64_t count) { return commas(count) + " tokens"; }

// The session context's own lines (the place, not the instructions), then
// the instruction files with what of each is sent.
void showPlace(const projectContext& place, outputSink& out) {
  out.write("\n  " + grayText("sent in front of the first request:") + "\n");
  std::string_view text = place.text;
  const std::size_t instructions = text.find("\nProject instructions from ");
  // Cuts at whichever comes first, the instructions or the closing tag. A search that fails gives
  // npos, the largest value, so the other one wins; if both fail, the whole text stays.
  text = text.substr(0, std::min(instructions, text.find("</session-context>")));
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    if (line.starts_with("- ")) out.write("  " + dimText(visibleLine(std::string(line))) + "\n");
    // The last line may have no newline, and then end + 1 would pass the end of the text; the min
    // keeps remove_prefix within its bounds.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  if (place.files.empty()) {
    out.write("  " + dimText("no project instructions (AGENTS.md) found") + "\n");
    return;
  }
  for (const instructionFile& file : place.files) {
    std::string size = plural(file.bytes, "byte");
    if (file.sent < file.bytes)
      size += ", " + commas(static_cast<std::int64_t>(file.sent)) + " of them sent (cut at 32 KiB together)";
    out.write("  " + dimText("instructions: " + visibleLine(file.shown) + " · " + size) + "\n");
  }
}

}  // namespace

void compactCommand(const Config& config, conversationLog& conversation, contextWindow& window, std::string_view focus,
                    outputSink& out) {
  // Must be declared before the guard: locals are destroyed in reverse order, so the context its
  // handler refers to outlives it.
  const cancelContext context;
  const platform::interruptGuard interrupts([&] { context.cancel(); });
  const quietRequest send = [&](const std::vector<Message>& request) {
    silentReply quiet;
    return streamChat(context, config, request, {}, quiet);
  };
  if (!window.compact(conversation, std::string(focus), send, out))
    out.write(dimText("  stopped: the conversation is as it was") + "\n");
}

void contextCommand(const std::vector<Message>& conversation, const requestExtras& extras, const contextWindow& window,
                    outputSink& out) {
  const contextMakeup makeup = window.makeup(conversation);
  // Neither the place text nor the tool schemas are part of `conversation`, so they are estimated
  // here and added to the makeup's total in the "estimated" row.
  const std::int64_t placeTokens = estimateTextTokens(extras.place.text);
  const std::int64_t toolTokens = estimateSchemaTokens(extras.tools);
  const contextBudget& budget = window.budget();
  out.write("\n");
  row(out, "messages", commas(static_cast<std::int64_t>(makeup.messages)));
  row(out, "system", tokens(makeup.system));
  row(out, "user", tokens(makeup.user));
  row(out, "assistant", tokens(makeup.assistant));
  // Either count alone is enough for the row: with no estimate and 500 reported it reads "0 tokens
  // · 500 reported by the service".
  if (makeup.thinking > 0 || makeup.reportedThinking > 0) {
    row(out, "thinking",
        tokens(makeup.thinking) +
            (makeup.reportedThinking > 0 ? " · " + commas(makeup.reportedThinking) + " reported by the service" : ""));
  }
  row(out, "tool results", tokens(makeup.toolResults));
  row(out, "images",
      tokens(makeup.imageTotal) + " · " + commas(static_cast<std::int64_t>(makeup.images)) +
          (makeup.images == 1 ? " image" : " images"));
  row(out, "session context", tokens(placeTokens));
  row(out, "tool schemas", tokens(toolTokens) + " · " + plural(extras.tools.size(), "tool"));
  row(out, "estimated", "about " + tokens(makeup.total() + placeTokens + toolTokens));
  // The row is left out while the budget has no count from the service.
  if (const auto reported = budget.lastPromptTokens())
    row(out, "last request", tokens(*reported) + " as the service counted them");
  if (const auto size = budget.window()) {
    // The share rests on the budget's expected tokens, not on the "estimated" row, so the two need
    // not agree. It is multiplied before the integer division: 50,000 of 200,000 gives 25, where
    // dividing first would give 0. Fractions are dropped, so 1,999 of 200,000 shows as 0%.
    const std::int64_t used = budget.expectedTokens(conversation);
    row(out, "window",
        tokens(*size) + " " + std::string(budget.windowSource()) + " · " + std::to_string(used * 100 / *size) +
            "% used");
  } else {
    row(out, "window", "unknown until the service reports it (or \"contextWindow\" in the settings)");
  }
  showPlace(extras.place, out);
  out.write("\n");
}

}  // namespace tolvo
