#include "terminal/printer.h"

#include "terminal/console.h"
#include "terminal/palette.h"

namespace tolvo {
namespace {
// Columns of the "⏺ " marker in front of the reply's first line.
constexpr int markerWidth = 2;
}  // namespace

printer::printer(outputSink& out, int terminalWidth, std::chrono::milliseconds frameInterval)
    : out_(out),
      renderer_(out, terminalWidth > 24 ? terminalWidth - markerWidth : terminalWidth),
      frameInterval_(frameInterval) {}

void printer::beginReply() {
  if (started_) return;
  started_ = true;
  // Without colour there is no spinner and no line-erasing sequence at all.
  if (colourEnabled()) spin_ = std::make_unique<spinner>(out_, frameInterval_);
}

void printer::token(std::string_view text) {
  beginReply();
  stopSpinner();
  if (!marked_) {
    out_.write(limeText("⏺") + " ");
    marked_ = true;
  }
  renderer_.write(text);
}

void printer::endReply() {
  if (!started_) return;
  stopSpinner();
  // Text still held back (a last word without a space after it) is shown by
  // the flush; only a line holding the marker alone, or the spinner's erased
  // line, is ended here.
  const bool shownText = marked_ && renderer_.flush();
  if (!shownText) out_.write("\n");
  started_ = false;
  marked_ = false;
}

// Blocks until the spinner has erased its line, so no frame can ever land
// between reply text.
void printer::stopSpinner() {
  if (!spin_) return;
  spin_->stop();
  spin_.reset();
}

std::unique_ptr<printer> newPrinter() { return std::make_unique<printer>(standardOutput(), termWidth()); }

}  // namespace tolvo
