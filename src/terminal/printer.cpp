#include "terminal/printer.h"

#include <algorithm>
#include <utility>

#include "terminal/console.h"
#include "terminal/palette.h"
#include "terminal/status_lines.h"
#include "util/utf8.h"

namespace tolvo {
namespace {
// Columns of the "⏺ " marker in front of the reply's first line.
constexpr int markerWidth = 2;

int replyWidth(int terminalWidth) { return terminalWidth > 24 ? terminalWidth - markerWidth : terminalWidth; }

// Lines of streamed thinking kept on screen: a third of the terminal, a few
// at least, never so many that the view outgrows a small one.
int thinkingWindow(int rows) { return std::clamp(rows / 3, 2, 10); }

bool hasNonBlank(std::string_view text) { return text.find_first_not_of(" \t\r\n") != std::string_view::npos; }
}  // namespace

std::string thinkingSummary(std::chrono::steady_clock::duration took, std::size_t characters) {
  const auto seconds = std::max<long long>(1, std::chrono::round<std::chrono::seconds>(took).count());
  return "thought for " + commas(seconds) + " s · " + commas(static_cast<std::int64_t>(characters)) +
         (characters == 1 ? " character" : " characters");
}

printer::printer(outputSink& out, int terminalWidth, std::chrono::milliseconds frameInterval, thinkingOptions thinking)
    : out_(out),
      renderer_(out, replyWidth(terminalWidth)),
      frameInterval_(frameInterval),
      thinking_(std::move(thinking)),
      view_(out, replyWidth(terminalWidth), thinkingWindow(thinking_.rows), colourEnabled()) {}

void printer::requestSent() {
  if (started_ || waiting_ || !colourEnabled()) return;
  out_.write(dimText(std::string(waitingLine)));
  waiting_ = true;
}

void printer::clearWaiting() {
  if (std::exchange(waiting_, false)) out_.write(palette::eraseLine);
}

void printer::beginReply() {
  if (started_) return;
  clearWaiting();
  started_ = true;
  begun_ = thinking_.now();
  // Without colour there is no spinner and no line-erasing sequence at all.
  if (colourEnabled()) spin_ = std::make_unique<spinner>(out_, frameInterval_);
}

void printer::thinking(std::string_view text) {
  if (thinking_.shown == thinkingShown::none) return;
  beginReply();
  if (marked_ || folded_) return;
  thoughtCharacters_ += utf8::length(text);
  lastThought_ = thinking_.now();
  if (thinking_.shown != thinkingShown::streamed) return;
  if (hasNonBlank(text)) stopSpinner();  // blanks alone show nothing yet
  view_.write(text);
}

void printer::token(std::string_view text) {
  beginReply();
  stopSpinner();
  foldThinking();
  if (!marked_) {
    out_.write(limeText("⏺") + " ");
    marked_ = true;
  }
  renderer_.write(text);
}

void printer::endReply() {
  clearWaiting();
  if (!started_) return;
  stopSpinner();
  foldThinking();
  // Text still held back (a last word without a space after it) is shown by
  // the flush; only a line holding the marker alone, or the spinner's erased
  // line, is ended here.
  const bool shownText = marked_ && renderer_.flush();
  if (!shownText) out_.write("\n");
  started_ = false;
  marked_ = false;
  thoughtCharacters_ = 0;
  folded_ = false;
}

// The streamed thinking gives way to one line saying how long and how much.
void printer::foldThinking() {
  if (thoughtCharacters_ == 0 || folded_) return;
  folded_ = true;
  if (thinking_.shown == thinkingShown::streamed) view_.close();
  out_.write(dimText("✻ " + thinkingSummary(lastThought_ - begun_, thoughtCharacters_)) + "\n");
}

// Blocks until the spinner has erased its line, so no frame can ever land
// between reply text.
void printer::stopSpinner() {
  if (!spin_) return;
  spin_->stop();
  spin_.reset();
}

std::unique_ptr<printer> newPrinter(thinkingShown shown) {
  return std::make_unique<printer>(standardOutput(), termWidth(), spinner::defaultInterval,
                                   thinkingOptions{shown, termRows()});
}

}  // namespace tolvo
