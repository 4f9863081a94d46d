#pragma once
// Console facts the printing code asks: is a stream a console, how wide is
// the terminal, plus escape-sequence processing and plain output.
#include <functional>
#include <mutex>
#include <string_view>

#include "platform/console.h"

namespace tolvo {

using platform::stdStream;

// Whether the standard stream is a character device.
bool isTTY(stdStream stream);

// Switches the Windows console to escape-sequence processing; no-op elsewhere.
void enableANSI();

// The console's width as reported by the platform, 0 when unknown. Only
// `termWidth` calls it, at most once per process.
int detectTermWidth();

// Terminal width in 40..400: COLUMNS when it holds a width in that range
// (read on every call), else the detected width when in range, else 100.
int termWidth();

// The rows of the terminal's window as they are now (asked afresh on every
// call: a question may come after a resize), at least 6; 0 when standard
// output is not a terminal.
int termRows();

// The rule behind `termWidth`, with the detection injected so that tests can
// see whether and how often it runs.
class termWidthSource {
 public:
  explicit termWidthSource(std::function<int()> detect) : detect_(std::move(detect)) {}
  int width(std::string_view columnsValue);

 private:
  std::function<int()> detect_;
  std::once_flag detected_;
  int detectedWidth_ = 0;
};

// Plain output to the standard streams; every line of the program goes
// through these (styled pieces are built with `paint` beforehand).
void writeOut(std::string_view text);
void writeErr(std::string_view text);
// The text and a line break to standard output.
void writeLine(std::string_view text);

}  // namespace tolvo
