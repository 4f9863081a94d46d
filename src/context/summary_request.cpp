/*
 * Builds the request for a summary and trims what comes back. The chosen messages are written out
 * as labelled text, with ever tighter caps per message until the whole fits; if even the tightest
 * is too long, the middle goes. Cuts are placed between whole UTF-8 characters, as splitting one
 * would leave invalid text.
 */
#include "context/summary_request.h"

#include <algorithm>

#include "util/strings.h"
#include "util/utf8.h"

namespace tolvo {
namespace {

constexpr std::size_t summaryLimit = 32 * 1024;
// Per-message caps tried in turn until the transcript fits its budget.
constexpr std::size_t messageCaps[] = {4000, 1500, 500, 160};
// Smaller budgets are raised to this, so 1000 bytes becomes 4096.
constexpr std::size_t smallestBudget = 4096;

std::string cutWithMarker(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  // The marker comes on top of `limit`.
  return std::string(text.substr(0, utf8::completePrefix(text.substr(0, limit)))) + " […]";
}

// Call arguments get a quarter of the cap each: 1000 bytes at the first cap of 4000, 40 at the
// last of 160.
std::string entry(const Message& message, std::size_t cap) {
  std::string out = "[" + message.Role;
  if (message.Role == "tool") out += " " + message.Name;
  out += "]\n" + cutWithMarker(message.Content, cap);
  if (!message.Images.empty()) out += "\n(" + std::to_string(message.Images.size()) + " image(s) attached)";
  for (const ToolCall& call : message.ToolCalls)
    out += "\n→ " + call.Function.Name + " " + cutWithMarker(call.Function.Arguments, cap / 4);
  return out + "\n\n";
}

std::string transcript(const std::vector<Message>& conversation, std::size_t first, std::size_t end,
                       std::size_t budget) {
  std::string out;
  // Each pass starts over with a tighter cap; when none fits, `out` holds the text of the last
  // pass and is cut below.
  for (std::size_t cap : messageCaps) {
    out.clear();
    for (std::size_t i = first; i < end; ++i) out += entry(conversation[i], cap);
    if (out.size() <= budget) return out;
  }
  // Still too long: keep the start, where the goals are, and the end, which
  // leads into what is kept whole.
  const std::size_t half = budget / 2;
  const std::size_t head = utf8::completePrefix(std::string_view(out).substr(0, half));
  // Cannot wrap, as `out` is longer than the budget here. For 10000 bytes and a budget of 4096 the
  // tail starts at 7952, then moves forward past UTF-8 continuation bytes to the start of a
  // character.
  std::size_t tail = out.size() - half;
  while (tail < out.size() && (static_cast<unsigned char>(out[tail]) & 0xC0) == 0x80) ++tail;
  return out.substr(0, head) + "\n[… the middle of the conversation is left out …]\n\n" + out.substr(tail);
}

}  // namespace

std::string_view summaryInstruction() {
  return "You condense the earlier part of a conversation between a user and a coding agent, so that the agent "
         "can carry on the work with your summary in place of that part. Write plain text under these headings:\n"
         "Goals: what the user asked for and wants, in their words where it matters.\n"
         "Decisions: what was decided, found out or ruled out, and why.\n"
         "Files touched: every file read, written or changed, with its path and what was done to it; a change the "
         "user took back with /undo (the program's notes say which files it put back) no longer stands, and the "
         "summary says so.\n"
         "What is left: open tasks, next steps, unanswered questions and errors not yet fixed.\n"
         "Keep names, paths, commands, numbers and error messages exactly as they were. Leave out greetings and "
         "anything settled that no longer matters. Write only the summary.";
}

std::vector<Message> summaryRequest(const std::vector<Message>& conversation, std::size_t first, std::size_t end,
                                    std::string_view focus, std::size_t byteBudget) {
  std::string text;
  if (!focus.empty()) text += "Pay most attention to: " + std::string(focus) + "\n\n";
  text += "The conversation so far:\n\n";
  // An `end` past the last message is brought back, so the transcript does not read beyond the
  // conversation.
  text += transcript(conversation, first, std::min(end, conversation.size()), std::max(byteBudget, smallestBudget));
  text += "Write the summary now.";
  return {makeMessage("system", std::string(summaryInstruction())), makeMessage("user", std::move(text))};
}

// Trimmed first, so blanks around the text use up none of the limit.
std::string keptSummary(std::string_view reply) { return cutWithMarker(trimSpace(reply), summaryLimit); }

}  // namespace tolvo
