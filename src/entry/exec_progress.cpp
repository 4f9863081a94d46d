/*
 * Turns the steps of an exec run into short styled lines, written to the one sink the object was
 * built with. Model names, tool calls, notices and failed results pass visibleLine first, and the
 * styling is put around them afterwards. The methods share no state but the sink, so the lines
 * stand in the order of the calls.
 */
#include "entry/exec_progress.h"

#include "context/compaction.h"
#include "terminal/palette.h"
#include "terminal/status_lines.h"
#include "terminal/visible_text.h"
#include "util/strings.h"
#include "util/utf8.h"

namespace tolvo {
namespace {

// How much of a failed result's first line is shown.
constexpr std::size_t failureLineBytes = 160;

// The first line of `text`, cut short.
std::string firstLineOf(std::string_view text) {
  // Trimmed first, since a text that opens with blank lines would otherwise have an empty first
  // line.
  text = trimSpace(text);
  const std::size_t end = text.find_first_of("\r\n");
  std::string_view line = text.substr(0, end);
  // Whole only when nothing follows: "error\ndetails" becomes "error…", however short.
  if (line.size() <= failureLineBytes && end == std::string_view::npos) return std::string(line);
  // The cut at 160 bytes can fall inside a character; completePrefix gives the length to keep
  // without the broken one.
  return std::string(line.substr(0, utf8::completePrefix(line.substr(0, failureLineBytes)))) + "…";
}

}  // namespace

void execProgress::started(const execStart& start) {
  std::string line = "model " + visibleLine(start.model);
  if (!start.session.empty()) line += " · session " + visibleLine(start.session);
  out_.write(dimText("  " + line) + "\n");
}

void execProgress::noticed(std::string_view text) { out_.write(goldText("!! ") + dimText(visibleLine(text)) + "\n"); }

void execProgress::toolCalled(const ToolCall& call) {
  out_.write(dimText("  ⏺ " + visibleLine(call.Function.Name) + " " + visibleLine(shownToolArguments(call))) + "\n");
}

void execProgress::toolAnswered(const ToolCall&, const toolResult& result) {
  if (result.ok) return;
  out_.write(dimText("    ✗ " + visibleLine(firstLineOf(result.text))) + "\n");
}

void execProgress::condensed(const compactionRecord& record) {
  out_.write(dimText("  " + describeCompaction(record)) + "\n");
}

void execProgress::failed(std::string_view message) { printError(Error{std::string(message)}, out_); }

void execProgress::finished(const execEnd& end) {
  switch (end.status) {
    case execStatus::done: break;
    case execStatus::turnLimit:
      out_.write(dimText("  stopped at the turn limit, after " + std::to_string(end.requests) + " requests") + "\n");
      break;
    case execStatus::stopped: out_.write(dimText("  stopped.") + "\n"); break;
    case execStatus::failed: break;
  }
  // Reached for every status; a run that ended before its first request passes zeros.
  printUsageLine(Usage{end.tokensIn, end.tokensOut, end.tokensIn + end.tokensOut}, out_);
}

}  // namespace tolvo
