#pragma once
// The fixed-format lines around the replies: the session header, the usage
// line, the footer of a turn, tool calls with their results, and error lines.
// Each writes whole lines (ending in "\n") to standard output unless another
// sink is given, styled only while the colour flag is on. Text from outside
// (names, arguments, results, messages, the model) is shown by the rule of
// terminal/visible_text.h.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/config.h"
#include "core/message.h"
#include "core/usage.h"
#include "terminal/output_sink.h"
#include "util/result.h"

namespace tolvo {

// n in decimal with "," between groups of three digits: 1234567 is
// "1,234,567", -1234 is "-1,234".
std::string commas(std::int64_t n);

// The session's opening: a blank line, the block-letter logo beside the
// product name and version, the model (or "auto") and the working directory,
// a blank line, a warning when a named model is not `recognised`, the agent
// mode line (which says whether this machine has a desktop the computer tools
// can drive), and a blank line.
void printHeader(const Config& config, bool recognised, bool computerAvailable, outputSink& out = standardOutput());

// "  N tokens · P in · C out", dimmed; nothing without a usage total of at
// least 1.
void printUsageLine(const std::optional<Usage>& usage, outputSink& out = standardOutput());

// One dim rule across the whole terminal width carrying the turn's token
// total and the account's allowance; nothing when there is neither.
void printFooter(const std::optional<Usage>& usage, const std::optional<usageResponse>& account,
                 outputSink& out = standardOutput());

// A blank line, then "⏺ name arguments" on one line, the arguments trimmed
// and cut after 180 bytes (the approval question shows the subject whole).
void printToolCall(const ToolCall& call, outputSink& out = standardOutput());
// The arguments as that line shows them, before the display rule: trimmed,
// and cut after 180 bytes with "…" after the cut.
std::string shownToolArguments(const ToolCall& call);

// A tick or a cross, then the result's lines indented below it (Windows line
// ends end lines too); after 8 lines the rest is counted instead of shown.
void printToolResult(bool ok, std::string_view text, outputSink& out = standardOutput());

// "⏺ message" in red, on one line; nothing when there is no error.
void printError(const std::optional<Error>& error, outputSink& out = standardOutput());

}  // namespace tolvo
