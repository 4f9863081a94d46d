/*
 * Wraps text in an escape code and a reset, or returns it bare, depending on one process-wide flag
 * that the named helpers all reach through paint.
 */
#include "terminal/palette.h"

namespace tolvo {
namespace {
// Off until setColourEnabled is called, so text painted before that carries no escape sequences.
bool colourFlag = false;
}

bool decideColour(std::string_view noColorValue, bool stdoutIsTTY) { return noColorValue.empty() && stdoutIsTTY; }

bool colourEnabled() { return colourFlag; }
void setColourEnabled(bool enabled) { colourFlag = enabled; }

// The reset ends every style, not just this one, so text appended after a nested call's result
// would lose the outer style; nesting works when the inner call covers the whole text.
std::string paint(std::string_view code, std::string_view text) {
  if (!colourFlag) return std::string(text);
  std::string out;
  out.reserve(code.size() + text.size() + palette::reset.size());
  out.append(code).append(text).append(palette::reset);
  return out;
}

std::string limeText(std::string_view text) { return paint(palette::lime, text); }
std::string grayText(std::string_view text) { return paint(palette::grey, text); }
std::string softText(std::string_view text) { return paint(palette::stone, text); }
std::string whiteText(std::string_view text) { return paint(palette::ink, text); }
std::string boldText(std::string_view text) { return paint(palette::bold, text); }
std::string dimText(std::string_view text) { return paint(palette::dim, text); }
std::string redText(std::string_view text) { return paint(palette::coral, text); }
std::string goldText(std::string_view text) { return paint(palette::amber, text); }

}  // namespace tolvo
