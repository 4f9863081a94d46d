/*
 * Hands console queries and output to the platform layer, adding range checks, fallbacks and a
 * width detection whose result is kept.
 */
#include "terminal/console.h"

#include <algorithm>

#include "platform/env.h"
#include "util/strings.h"

namespace tolvo {

bool isTTY(stdStream stream) { return platform::isCharDevice(stream); }

void enableANSI() { platform::enableVirtualTerminal(); }

int detectTermWidth() { return platform::detectConsoleColumns(); }

int termWidthSource::width(std::string_view columnsValue) {
  const auto inRange = [](int n) { return n >= 40 && n <= 400; };
  // COLUMNS of 120 returns here without detection; 30 falls through to the detected width.
  if (const auto columns = parseDecimal(columnsValue); columns && inRange(*columns)) return *columns;
  // Concurrent callers wait for one detection; if it throws, the next call tries again.
  std::call_once(detected_, [this] { detectedWidth_ = detect_(); });
  return inRange(detectedWidth_) ? detectedWidth_ : 100;
}

int termWidth() {
  static termWidthSource source(detectTermWidth);
  return source.width(platform::getEnv("COLUMNS"));
}

void writeOut(std::string_view text) { platform::writeStream(stdStream::Out, text); }
void writeErr(std::string_view text) { platform::writeStream(stdStream::Err, text); }
void writeLine(std::string_view text) { writeOut(std::string(text) + "\n"); }

int termRows() {
  const int rows = platform::detectConsoleRows();
  // 3 rows become 6, but 0 stays 0, meaning unknown.
  return rows <= 0 ? 0 : std::max(rows, 6);
}

}  // namespace tolvo
