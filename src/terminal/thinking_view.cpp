#include "terminal/thinking_view.h"

#include <algorithm>
#include <utility>

#include "terminal/palette.h"
#include "util/utf8.h"

namespace tolvo {
namespace {

constexpr std::string_view thinkingIndent = "  ";
constexpr int thinkingIndentColumns = 2;

// The cells a terminal gives a code point: two for the wide East Asian
// characters and emoji, one for the rest. Counting a narrower one as wider
// only shortens a line; counting a wide one as one cell would let the
// terminal wrap a line the view counts as one, and the erase would miss it.
int cellsOf(char32_t c) {
  const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
                    (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
                    (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
                    (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
  return wide ? 2 : 1;
}

// "\r" and up `lines` lines; nothing for none (the sequence with 0 moves one).
std::string upLines(std::size_t lines) {
  return lines == 0 ? std::string("\r") : "\r\033[" + std::to_string(lines) + "A";
}

}  // namespace

thinkingView::thinkingView(outputSink& out, int width, int window, bool erasable)
    : out_(out),
      width_(std::max(width - thinkingIndentColumns, 1)),
      window_(static_cast<std::size_t>(std::max(window, 1))),
      erasable_(erasable) {}

void thinkingView::write(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const utf8::Decoded decoded = utf8::decode(text, pos);
    pos += decoded.length;
    visible_.feed(decoded.codePoint, [this](char32_t c) { feed(c); });
  }
  if (!pending_.empty()) out_.write(std::exchange(pending_, {}));
}

void thinkingView::feed(char32_t c) {
  if (c == '\n') {
    putWord();
    if (!started_) return;  // no blank lines before the first word
    if (++breaks_ <= 2) newLine();
    return;
  }
  if (c == '\t') c = ' ';
  if (c == ' ' && !started_ && word_.empty()) return;
  breaks_ = 0;
  // A word that would not fit a line of its own is cut where it fills one.
  if (c != ' ' && wordColumns_ + cellsOf(c) > width_) putWord();
  utf8::append(word_, c);
  wordColumns_ += cellsOf(c);
  if (c == ' ') putWord();
}

void thinkingView::start() {
  started_ = true;
  pending_ += dimText("✻ thinking") + "\n";
  lines_.assign(1, std::string());
  col_ = 0;
}

void thinkingView::putWord() {
  if (word_.empty()) return;
  if (!started_) start();
  if (col_ > 0 && col_ + wordColumns_ > width_) newLine();
  if (col_ == 0) pending_ += thinkingIndent;
  pending_ += dimText(word_);
  lines_.back() += word_;
  col_ += wordColumns_;
  word_.clear();
  wordColumns_ = 0;
}

void thinkingView::newLine() {
  col_ = 0;
  if (!erasable_) {
    lines_.back().clear();  // nothing is taken back: the line need not be kept
    pending_ += "\n";
    return;
  }
  if (lines_.size() < window_) {
    lines_.emplace_back();
    pending_ += "\n";
    return;
  }
  lines_.pop_front();
  lines_.emplace_back();
  redraw();
}

// The window again from its first line, every line the one below before.
void thinkingView::redraw() {
  pending_ += upLines(lines_.size() - 1);
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    pending_ += "\033[2K";
    if (!lines_[i].empty()) pending_ += std::string(thinkingIndent) + dimText(lines_[i]);
    if (i + 1 < lines_.size()) pending_ += "\n";
  }
}

void thinkingView::close() {
  putWord();
  visible_.end();
  if (started_) {
    if (erasable_) pending_ += upLines(lines_.size()) + "\033[J";
    else if (col_ > 0) pending_ += "\n";
  }
  if (!pending_.empty()) out_.write(std::exchange(pending_, {}));
  started_ = false;
  lines_.clear();
  col_ = 0;
  breaks_ = 0;
}

}  // namespace tolvo
