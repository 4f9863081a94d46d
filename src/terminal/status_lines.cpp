/*
 * Builds the program's status text: the start-up header, token counts, tool calls with their
 * results, and errors. Each printing function assembles its whole output as one string and hands
 * it to the sink in a single write; those with optional input write nothing when there is nothing
 * to tell. Text from models, tools and settings goes through visibleLine or visibleBlock before it
 * is painted, because converting afterwards would also catch the escape characters of the styling.
 */
#include "terminal/status_lines.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <vector>

#include "build_config.h"
#include "terminal/console.h"
#include "terminal/palette.h"
#include "terminal/visible_text.h"
#include "util/paths.h"
#include "util/quote.h"
#include "util/strings.h"
#include "util/utf8.h"

namespace tolvo {
namespace {

// The product's initial in block letters with a box-drawing shadow on the
// right and lower edges; every row is equally wide.
constexpr std::array<std::string_view, 6> logoRows{
    "  ████████╗", "  ╚══██╔══╝", "     ██║   ", "     ██║   ", "     ██║   ", "     ╚═╝   ",
};

constexpr std::size_t argumentsLimit = 180;
constexpr std::size_t resultLineLimit = 8;

// The error_code overload avoids an exception when the directory cannot be read; the header row is
// then left empty.
std::string workingDirectory() {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::current_path(error);
  return error ? std::string() : utf8FromPath(path);
}

// The order matters: whether computer tools are available is mentioned only when both settings are
// on.
std::string agentModeHint(const Config& config, bool computerAvailable) {
  if (!config.Tools) return "/tools on to enable";
  if (!config.Computer) return "/help for commands";
  return computerAvailable ? "computer tools found · /help for commands"
                           : "computer tools are not available on this machine · /help for commands";
}

// The first `limit` bytes of `text`, backing off so that no character is
// cut in half.
std::string_view cutAtCharacter(std::string_view text, std::size_t limit) {
  // Reads the byte just past the cut, so `limit` must be less than the text's size. If a
  // three-byte character starts at byte 179, a limit of 180 lands on its second byte and backs off
  // to 179, dropping the whole character.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

// Digits are collected from the lowest up and reversed at the end, which is why the sign is pushed
// last. A comma is added only when a further digit follows, so 123 gets none and 1234 is built as
// "432,1". The loop runs once even for 0.
std::string commas(std::int64_t n) {
  // Unsigned arithmetic so that the most negative value has a magnitude too.
  std::uint64_t magnitude = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  std::string digits;
  int inGroup = 0;
  do {
    if (inGroup == 3) {
      digits.push_back(',');
      inGroup = 0;
    }
    digits.push_back(static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
    ++inGroup;
  } while (magnitude > 0);
  if (n < 0) digits.push_back('-');
  return {digits.rbegin(), digits.rend()};
}

void printHeader(const Config& config, bool recognised, bool computerAvailable, outputSink& out) {
  const std::array<std::string, 6> info{
      boldText(whiteText("Tolvo Code")) + dimText(std::string("  v") + build::version),
      softText(config.Model.empty() ? "auto" : visibleLine(config.Model)) + grayText(" · API usage billing"),
      grayText(visibleLine(workingDirectory())),
      "",
      "",
      "",
  };
  std::string text = "\n";
  // `info` needs an entry for every logo row, hence its empty strings.
  for (std::size_t row = 0; row < logoRows.size(); ++row) text += limeText(logoRows[row]) + "   " + info[row] + "\n";
  text += "\n";
  // An empty model name means "auto" in the header above, so there is no name to warn about.
  if (!recognised && !config.Model.empty()) {
    text += goldText("!! ") +
            goldText("Model " + visibleLine(quote(config.Model)) + " isn't recognized by this account") +
            grayText(" · /model to pick another") + "\n\n";
  }
  text += goldText("▸▸ ") + goldText(std::string("agent mode ") + (config.Tools ? "on" : "off")) +
          grayText(" · " + agentModeHint(config, computerAvailable)) + "\n\n";
  out.write(text);
}

void printUsageLine(const std::optional<Usage>& usage, outputSink& out) {
  if (!usage || usage->TotalTokens < 1) return;
  out.write(dimText("  " + commas(usage->TotalTokens) + " tokens · " + commas(usage->PromptTokens) + " in · " +
                    commas(usage->CompletionTokens) + " out") +
            "\n");
}

void printFooter(const std::optional<Usage>& usage, const std::optional<usageResponse>& account, outputSink& out) {
  std::vector<std::string> parts;
  if (usage && usage->TotalTokens > 0) parts.push_back(commas(usage->TotalTokens) + " tokens");
  // The account part does not depend on the usage: a balance of zero still shows as "0 left",
  // while a bonus shows only above zero.
  if (account) {
    parts.push_back(commas(account->TotalLeft) + " left");
    if (account->Bonus > 0) parts.push_back(commas(account->Bonus) + " bonus");
  }
  if (parts.empty()) return;

  std::string label = "── ";
  for (std::size_t i = 0; i < parts.size(); ++i) label += (i > 0 ? " · " : "") + parts[i];
  label += " ";
  // Two leading blanks, the label, then dashes to the terminal's last column.
  const auto labelWidth = static_cast<int>(utf8::length(label));
  std::string line = "  " + label;
  for (int i = std::max(0, termWidth() - labelWidth - 2); i > 0; --i) line += "─";
  out.write(dimText(line) + "\n");
}

// The limit applies to the raw bytes and the text is returned unconverted; printToolCall passes it
// through visibleLine, which may lengthen it.
std::string shownToolArguments(const ToolCall& call) {
  std::string_view arguments = trimSpace(call.Function.Arguments);
  std::string shown(arguments.size() > argumentsLimit ? cutAtCharacter(arguments, argumentsLimit) : arguments);
  if (arguments.size() > argumentsLimit) shown += "…";
  return shown;
}

void printToolCall(const ToolCall& call, outputSink& out) {
  std::string line = "\n";  // every call is set off by an empty line
  line += limeText("⏺") + " " + whiteText(visibleLine(call.Function.Name)) + " " +
          dimText(visibleLine(shownToolArguments(call))) + "\n";
  out.write(line);
}

void printToolResult(bool ok, std::string_view result, outputSink& out) {
  // The lines below are views into this string, so it must live until they have been painted.
  const std::string shownText = visibleBlock(result);
  std::string_view text = shownText;
  while (text.ends_with('\n')) text.remove_suffix(1);
  std::vector<std::string_view> lines;
  // Adds at least one line even for an empty result, which lines.front() below relies on.
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // Eleven lines give 3 hidden and 8 shown; with eight or fewer nothing is hidden and the resize
  // changes nothing.
  const std::size_t hidden = lines.size() > resultLineLimit ? lines.size() - resultLineLimit : 0;
  lines.resize(lines.size() - hidden);

  std::string shown = (ok ? limeText("  ✓") : redText("  ✗")) + " " + dimText(lines.front()) + "\n";
  for (std::size_t i = 1; i < lines.size(); ++i) shown += "    " + dimText(lines[i]) + "\n";
  if (hidden > 0) shown += "    " + dimText("… " + plural(hidden, "more line")) + "\n";
  out.write(shown);
}

void printError(const std::optional<Error>& error, outputSink& out) {
  if (!error) return;
  out.write(redText("⏺ ") + redText(visibleLine(error->message)) + "\n");
}

}  // namespace tolvo
