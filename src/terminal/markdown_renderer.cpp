#include "terminal/markdown_renderer.h"

#include <algorithm>
#include <array>

#include "terminal/palette.h"
#include "util/control_characters.h"
#include "util/strings.h"
#include "util/utf8.h"

namespace tolvo {
namespace {

// Bytes a line's head holds before its kind is decided.
constexpr std::size_t headLimit = 5;
// Output collected during one fragment is handed on at least this often, so
// a huge fragment does not hold a huge copy of itself.
constexpr std::size_t pendingLimit = 64 * 1024;

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Text inside the renderer is valid UTF-8 (the input was decoded), so a code
// point is any byte that does not continue a sequence.
int codePointCount(std::string_view text) {
  return static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) { return !isContinuationByte(c); }));
}

// Byte length of the first `count` code points of `text`.
std::size_t bytesOfCodePoints(std::string_view text, int count) {
  std::size_t pos = 0;
  for (int i = 0; i < count && pos < text.size(); ++i) {
    ++pos;
    while (pos < text.size() && isContinuationByte(text[pos])) ++pos;
  }
  return pos;
}

// Headings show their text without inline markers.
std::string withoutHeadingMarkers(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("**") || rest.starts_with("__")) {
      i += 2;
    } else if (rest.front() == '`') {
      ++i;
    } else {
      out.push_back(rest.front());
      ++i;
    }
  }
  return out;
}

using byteSet = std::array<bool, 256>;

// Printable ASCII and tab (characters that need no decoding or replacing),
// less the given bytes.
constexpr byteSet ordinaryExcept(std::string_view bytes) {
  byteSet set{};
  for (char32_t byte = 0; byte < 0x80; ++byte) set[byte] = !isAsciiControl(byte);
  set['\t'] = true;
  for (char c : bytes) set[static_cast<unsigned char>(c)] = false;
  return set;
}

// What each state takes as it is: everything ordinary but the characters
// that change the state. Spaces in plain text are handled word by word.
constexpr byteSet anyOrdinary = ordinaryExcept("");
constexpr byteSet inPlain = ordinaryExcept("*[`");
constexpr byteSet inBold = ordinaryExcept("*");
constexpr byteSet inInlineCode = ordinaryExcept("`");
constexpr byteSet inLinkText = ordinaryExcept("]");
constexpr byteSet inLinkTarget = ordinaryExcept(")");

std::size_t runLength(std::string_view text, const byteSet& accepted) {
  std::size_t end = 0;
  while (end < text.size() && accepted[static_cast<unsigned char>(text[end])]) ++end;
  return end;
}

void appendRune(std::string& text, char32_t r) {
  if (r < 0x80) text.push_back(static_cast<char>(r));
  else utf8::append(text, r);
}

}  // namespace

mdRenderer::mdRenderer(outputSink& out, int width) : out_(&out), width_(std::max(width, 1)) {}

void mdRenderer::write(std::string_view text) {
  const auto show = [this](char32_t r) { writeRune(r); };
  for (std::size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    // A held carriage return is shown or dropped by what follows it, so the
    // next character goes through the filter.
    std::size_t taken = 0;
    if (!visible_.holdsReturn()) taken = takeOrdinaryRun(text.substr(pos));
    if (taken > 0) {
      pos += taken;
    } else if (byte < 0x80) {
      visible_.feed(byte, show);
      ++pos;
    } else {
      const utf8::Decoded decoded = utf8::decode(text, pos);
      visible_.feed(decoded.codePoint, show);
      pos += decoded.length;
    }
    if (pending_.size() >= pendingLimit) sendPending();
  }
  sendPending();
}

// Most of a reply is plain ASCII text whose characters only accumulate (in
// a word, a run, a code line or a heading) or complete plain words; such a
// stretch is taken in one step instead of character by character, with the
// same effect. Returns the bytes taken.
std::size_t mdRenderer::takeOrdinaryRun(std::string_view text) {
  const auto take = [&](std::string* into, const byteSet& accepted) {
    const std::size_t length = runLength(text, accepted);
    if (into != nullptr) into->append(text.substr(0, length));
    return length;
  };
  if (inCode_) return take(skipLine_ ? nullptr : &codeBuf_, anyOrdinary);
  if (headingLevel_ > 0) return take(&headingBuf_, anyOrdinary);
  if (atLineStart_) return 0;
  switch (mode_) {
    case inlineMode::normal: return takePlainWords(text);
    case inlineMode::bold: return take(&buf_, inBold);
    case inlineMode::code: return take(&buf_, inInlineCode);
    case inlineMode::linkText: return take(&buf_, inLinkText);
    case inlineMode::linkTarget: return take(&target_, inLinkTarget);
    case inlineMode::oneStar:
    case inlineMode::starInBold: return 0;
  }
  return 0;
}

// Plain ASCII words, each with its space: what pushPlain would collect and
// emit one character at a time, as one token each. Words that follow each
// other on the same output line are copied out together. A last word
// without its space is kept.
std::size_t mdRenderer::takePlainWords(std::string_view text) {
  std::size_t wordStart = 0;
  std::size_t copyFrom = 0;  // start of the words already placed but not yet copied
  std::size_t pos = 0;
  const auto copyPlaced = [&] { pending_.append(text.substr(copyFrom, wordStart - copyFrom)); };
  for (; pos < text.size(); ++pos) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (!inPlain[byte]) break;
    if (byte != ' ') continue;
    const std::string_view word = text.substr(wordStart, pos + 1 - wordStart);
    const int length = static_cast<int>(word.size());  // ASCII: a column per byte
    if (!plain_.empty() || length > width_) {          // the end of a held word, or a word to cut
      copyPlaced();
      plain_.append(word);
      flushPlain();
      copyFrom = wordStart = pos + 1;
      continue;
    }
    wrote_ = true;
    if (col_ > 0 && col_ + length > width_) {
      copyPlaced();
      copyFrom = wordStart;
      startContinuationLine();
    }
    col_ += length;
    wordStart = pos + 1;
  }
  copyPlaced();
  plain_.append(text.substr(wordStart, pos - wordStart));
  return pos;
}

void mdRenderer::writeRune(char32_t r) {
  if (r == '\n') {
    if (!begun_) return;  // no blank lines before the reply's first text
    if (headingLevel_ > 0) return printHeading();
    if (!inCode_ && atLineStart_ && !head_.empty()) {
      classify();
      if (headingLevel_ > 0) return printHeading();
    }
    return endLine();
  }
  if (inCode_) {
    if (!skipLine_) appendRune(codeBuf_, r);
    return;
  }
  begun_ = true;
  if (headingLevel_ > 0) return appendRune(headingBuf_, r);
  if (!atLineStart_) return feedInline(r);
  appendRune(head_, r);
  if (r == ' ' || head_.size() >= headLimit) classify();
}

void mdRenderer::classify() {
  const std::string line = std::move(head_);
  head_.clear();
  atLineStart_ = false;
  const std::string_view s = line;

  const std::string_view trimmed = trimSpace(s);
  if (trimmed.starts_with("```")) {
    inCode_ = true;
    const std::string_view label = trimSpace(trimmed.substr(3));
    codeLang_ = label.empty() ? "code" : std::string(label);
    pending_ += dimText("  ╭─ " + codeLang_);
    pending_ += '\n';
    skipLine_ = true;
    return;
  }
  if (s.starts_with('#')) {
    const std::size_t level = std::min(s.find_first_not_of('#'), s.size());
    if (level <= 6 && level < s.size() && s[level] == ' ') {
      headingLevel_ = static_cast<int>(level);
      headingBuf_ = s.substr(std::min(s.find_first_not_of(' ', level), s.size()));
      return;
    }
    return feedInlineString(s);
  }
  if (s.starts_with("- ") || s.starts_with("* ")) {
    emit(style::plain, "  ");
    emit(style::link, "• ");
    hang_ = 4;
    return feedInlineString(s.substr(2));
  }
  if (s.starts_with("> ")) {
    emit(style::quote, "  ▏ ");
    hang_ = 4;
    return emit(style::quote, s.substr(2));
  }
  feedInlineString(s);
}

void mdRenderer::feedInlineString(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const utf8::Decoded decoded = utf8::decode(text, pos);
    feedInline(decoded.codePoint);
    pos += decoded.length;
  }
}

void mdRenderer::feedInline(char32_t r) {
  switch (mode_) {
    case inlineMode::normal:
      if (r == '*') mode_ = inlineMode::oneStar;
      else if (r == '[') mode_ = inlineMode::linkText;
      else if (r == '`') mode_ = inlineMode::code;
      else pushPlain(r);
      return;
    case inlineMode::oneStar:
      if (r == '*') {
        mode_ = inlineMode::bold;
      } else {
        pushPlain('*');
        mode_ = inlineMode::normal;
        feedInline(r);
      }
      return;
    case inlineMode::bold:
      if (r == '*') mode_ = inlineMode::starInBold;
      else appendRune(buf_, r);
      return;
    case inlineMode::starInBold:
      if (r == '*') return closeRun(style::bold);
      buf_.push_back('*');
      appendRune(buf_, r);
      mode_ = inlineMode::bold;
      return;
    case inlineMode::code:
      if (r == '`') return closeRun(style::code);
      return appendRune(buf_, r);
    case inlineMode::linkText:
      if (r == ']') mode_ = inlineMode::linkTarget;
      else appendRune(buf_, r);
      return;
    case inlineMode::linkTarget:
      if (r == ')') return closeLink();
      return appendRune(target_, r);
  }
}

void mdRenderer::pushPlain(char32_t r) {
  appendRune(plain_, r);
  if (r == ' ') flushPlain();
}

void mdRenderer::flushPlain() {
  if (plain_.empty()) return;
  emit(style::plain, plain_);
  plain_.clear();
}

void mdRenderer::closeRun(style runStyle) {
  flushPlain();
  emit(runStyle, buf_);
  buf_.clear();
  mode_ = inlineMode::normal;
}

// The link text is shown as a link; the target follows it, dimmed and in
// parentheses, unless it is empty or just repeats the text.
void mdRenderer::closeLink() {
  std::string_view target = trimSpace(target_);
  if (target.starts_with('(')) target = trimSpace(target.substr(1));
  const std::string shownTarget = (target.empty() || target == buf_) ? std::string() : " (" + std::string(target) + ")";
  target_.clear();
  closeRun(style::link);
  emit(style::quote, shownTarget);
}

// At a line end an unfinished run is printed plain, without its opening
// marker; what followed a link's "]" is printed after it as it arrived.
void mdRenderer::finishInline() {
  flushPlain();
  emit(style::plain, buf_);
  buf_.clear();
  emit(style::plain, target_);
  target_.clear();
  mode_ = inlineMode::normal;
}

void mdRenderer::emit(style textStyle, std::string_view text) {
  if (text.empty()) return;
  wrote_ = true;
  // Tokens end after each space: "a  b" is "a ", " " and "b".
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    if (text[pos] != ' ') continue;
    emitToken(textStyle, text.substr(start, pos + 1 - start));
    start = pos + 1;
  }
  if (start < text.size()) emitToken(textStyle, text.substr(start));
}

void mdRenderer::emitToken(style textStyle, std::string_view token) {
  const int length = codePointCount(token);
  if (col_ > 0 && col_ + length > width_) startContinuationLine();
  if (length <= width_) return print(textStyle, token, length);

  // Longer than the whole line: cut into pieces of the room available.
  for (int remaining = length; remaining > 0;) {
    int room = width_ - col_;
    if (room <= 0) {
      startContinuationLine();
      room = std::max(width_ - hang_, 1);  // a hang as wide as the line still advances
    }
    const int take = std::min(room, remaining);
    const std::size_t bytes = bytesOfCodePoints(token, take);
    print(textStyle, token.substr(0, bytes), take);
    token.remove_prefix(bytes);
    remaining -= take;
  }
}

void mdRenderer::print(style textStyle, std::string_view text, int columns) {
  static constexpr std::array<std::array<std::string_view, 2>, 7> sequences{{
      {"", ""},
      {palette::bold, ""},
      {palette::paleLime, ""},
      {palette::lime, palette::underline},
      {palette::dim, ""},
      {palette::bold, palette::ink},
      {palette::bold, palette::sage},
  }};
  const auto& sequence = sequences[static_cast<std::size_t>(textStyle)];
  if (!sequence[0].empty() && colourEnabled()) {
    pending_.append(sequence[0]).append(sequence[1]).append(text).append(palette::reset);
  } else {
    pending_.append(text);
  }
  col_ += columns;
}

void mdRenderer::startContinuationLine() {
  pending_ += '\n';
  pending_.append(static_cast<std::size_t>(hang_), ' ');
  col_ = hang_;
}

void mdRenderer::endLine() {
  if (inCode_) {
    const std::string_view line = codeBuf_;
    resetLine();
    if (skipLine_) {
      skipLine_ = false;
    } else if (trimSpace(line).starts_with("```")) {
      inCode_ = false;
      codeLang_.clear();
      pending_ += dimText("  ╰─");
      pending_ += '\n';
    } else {
      // Code is shown as written: no wrapping, no inline styling.
      pending_ += dimText("  │ ");
      pending_ += paint(palette::paleLime, line);
      pending_ += '\n';
      wrote_ = true;
    }
    codeBuf_.clear();
    return;
  }
  if (atLineStart_) {
    const std::string line = std::move(head_);
    head_.clear();
    feedInlineString(line);
  }
  finishInline();
  pending_ += '\n';
  resetLine();
}

void mdRenderer::resetLine() {
  atLineStart_ = true;
  col_ = 0;
  hang_ = 0;
  headingLevel_ = 0;
  headingBuf_.clear();
}

void mdRenderer::printHeading() {
  const std::string text = withoutHeadingMarkers(trimSpace(headingBuf_));
  const int level = headingLevel_;
  resetLine();
  if (text.empty()) {
    pending_ += '\n';
    return;
  }
  wrote_ = true;
  hang_ = 2;
  emit(level <= 2 ? style::heading : style::minorHeading, "  " + text);
  hang_ = 0;
  pending_ += '\n';
  col_ = 0;
}

bool mdRenderer::flush() {
  visible_.end();
  if (inCode_) {
    if (!codeBuf_.empty()) endLine();
    if (inCode_) {
      inCode_ = false;
      skipLine_ = false;
      codeLang_.clear();
      pending_ += dimText("  ╰─");
      pending_ += '\n';
    }
  }
  if (headingLevel_ > 0) printHeading();
  if (atLineStart_ && !head_.empty()) {
    const std::string line = std::move(head_);
    head_.clear();
    feedInlineString(line);
  }
  finishInline();
  if (col_ > 0) pending_ += '\n';
  const bool wroteReply = wrote_;
  resetLine();
  wrote_ = false;
  begun_ = false;
  sendPending();
  return wroteReply;
}

void mdRenderer::sendPending() {
  if (pending_.empty()) return;
  out_->write(pending_);
  pending_.clear();
}

}  // namespace tolvo
