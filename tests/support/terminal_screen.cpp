/*
 * Replays program output onto a grid of rows and cells, so tests can inspect what stays visible.
 * Bytes enter through feed, which decodes them and passes each piece to put, control, csi or osc;
 * whatever is cut off at the end waits in pending_ for the next call. The grid only grows
 * downwards, and the window is its last rows_ rows. The free functions at the end scan raw output
 * for controls, or replay it on a screen of their own.
 */
#include "support/terminal_screen.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "terminal/palette.h"
#include "util/utf8.h"

namespace tolvo::test {
namespace {

constexpr char32_t c1Csi = 0x9B;
constexpr char32_t c1Osc = 0x9D;
constexpr char32_t c1St = 0x9C;

// Reads the number at a zero-based position in a semicolon-separated list: for "5;12" and index 1
// it drops "5;" and returns 12. A position that is missing, empty, not numeric or too large for an
// int gives the fallback.
int parameter(std::string_view parameters, std::size_t index, int fallback) {
  for (std::size_t i = 0; i < index; ++i) {
    const std::size_t semicolon = parameters.find(';');
    if (semicolon == std::string_view::npos) return fallback;
    parameters.remove_prefix(semicolon + 1);
  }
  int value = 0;
  const auto [end, error] = std::from_chars(parameters.data(), parameters.data() + parameters.size(), value);
  return error == std::errc() && end != parameters.data() ? value : fallback;
}

// The length of the sequence that starts `text` (at an ESC, a C1 CSI or a
// C1 OSC), its kind and contents; 0 when it is not complete yet.
struct sequence {
  std::size_t length = 0;
  enum class kind { csi, osc, other } type = kind::other;
  std::string_view body;  // CSI parameters or OSC text
  char final = 0;
};

// Needs at least two bytes in `text`. A C1 introducer is two bytes long in UTF-8 (C2 9B or C2 9D),
// the same length as ESC plus its kind byte, so the second byte decides the kind in both forms.
sequence parseSequence(std::string_view text, std::size_t introducer) {
  // introducer: bytes before the CSI parameters or the OSC text
  sequence s;
  const bool esc = text.front() == '\x1b';
  const char kindByte = esc ? text[1] : (text[1] == '\x9b' ? '[' : ']');
  if (kindByte == '[') {
    // The first byte from 0x40 to 0x7E ends a CSI sequence: ESC "[2K" gives body "2", final 'K'
    // and length 4.
    for (std::size_t i = introducer; i < text.size(); ++i) {
      const char c = text[i];
      if (c >= 0x40 && c <= 0x7E) return {i + 1, sequence::kind::csi, text.substr(introducer, i - introducer), c};
    }
    return s;
  }
  if (kindByte == ']') {
    // BEL ends the text with one byte, ESC "\" and the C1 terminator with two. An ESC that is the
    // last byte so far matches nothing, so the sequence counts as incomplete until its partner
    // arrives.
    for (std::size_t i = introducer; i < text.size(); ++i) {
      if (text[i] == '\x07') return {i + 1, sequence::kind::osc, text.substr(introducer, i - introducer), 0};
      if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '\\')
        return {i + 2, sequence::kind::osc, text.substr(introducer, i - introducer), 0};
      if (text.substr(i).starts_with("\xc2\x9c"))
        return {i + 2, sequence::kind::osc, text.substr(introducer, i - introducer), 0};
    }
    return s;
  }
  return {2, sequence::kind::other, {}, 0};
}

}  // namespace

terminalScreen::terminalScreen(int columns, int rows) : columns_(columns), rows_(rows) {}

// Line feeds and cursor moves only change cursorRow_; the missing rows are created here on first
// use. Adding rows can reallocate screen_, so a reference from an earlier call must not be kept
// across one that grows it.
terminalScreen::row& terminalScreen::current() {
  while (screen_.size() <= cursorRow_) screen_.emplace_back();
  return screen_[cursorRow_];
}

std::size_t terminalScreen::top() const {
  const auto height = static_cast<std::size_t>(rows_);
  return screen_.size() > height ? screen_.size() - height : 0;
}

void terminalScreen::put(std::string cell) {
  // Wrapping is delayed until another cell arrives. With four columns, "abcd" leaves the cursor at
  // column 4 on the same row, where a carriage return can still go back over it; only an "e" marks
  // the row as wrapped and starts the next.
  if (cursorColumn_ >= columns_) {
    current().wrapped = true;
    ++cursorRow_;
    cursorColumn_ = 0;
  }
  row& line = current();
  // Moves can leave the cursor beyond the row's last cell, so the gap is filled with blanks.
  if (line.cells.size() <= static_cast<std::size_t>(cursorColumn_)) line.cells.resize(cursorColumn_ + 1, " ");
  line.cells[cursorColumn_++] = std::move(cell);
}

void terminalScreen::control(char32_t c) {
  switch (c) {
    case '\r': cursorColumn_ = 0; break;
    // A line feed keeps the column: after "ab" and a bare line feed, the next cell lands in column
    // 2 of the new row.
    case '\n': ++cursorRow_; break;
    // A cursor waiting to wrap counts as being on the last column, so with 80 columns it goes from
    // 80 to 78.
    case '\b': cursorColumn_ = std::max(0, std::min(cursorColumn_, columns_ - 1) - 1); break;
    // Tab stops are eight columns apart: column 3 moves to 8, and 8 to 16. No cell is written, so
    // text passed over stays.
    case '\t': cursorColumn_ = std::min(columns_ - 1, (cursorColumn_ / 8 + 1) * 8); break;
    default: break;  // bell and the rest show nothing
  }
}

void terminalScreen::csi(std::string_view parameters, char final) {
  // Called before the switch so that the cursor's row exists; the erases and the distance to top()
  // rely on it.
  row& line = current();
  const auto column = static_cast<std::size_t>(std::min(cursorColumn_, columns_));
  switch (final) {
    case 'K': {
      const int mode = parameter(parameters, 0, 0);
      // Erasing to the end shortens the row instead of writing blanks, which reads the same
      // because trailing blanks are dropped.
      if (mode == 0 && line.cells.size() > column) line.cells.resize(column);
      if (mode == 1) std::fill_n(line.cells.begin(), std::min(column + 1, line.cells.size()), " ");
      if (mode == 2) line.cells.clear();
      break;
    }
    case 'J': {
      const int mode = parameter(parameters, 0, 0);
      // Mode 0 clears the rows below the cursor as well as the rest of its own. Mode 2 starts at
      // the window's first row, so rows that have scrolled off above keep their text.
      const std::size_t from = mode == 0 ? cursorRow_ + 1 : top();
      if (mode == 0 && line.cells.size() > column) line.cells.resize(column);
      for (std::size_t r = from; r < screen_.size(); ++r) screen_[r] = row{};
      break;
    }
    case 'A': cursorRow_ -= std::min<std::size_t>(cursorRow_ - top(), parameter(parameters, 0, 1)); break;
    case 'B': cursorRow_ += parameter(parameters, 0, 1); break;
    case 'C': cursorColumn_ = std::min(columns_ - 1, cursorColumn_ + parameter(parameters, 0, 1)); break;
    case 'D': cursorColumn_ = std::max(0, cursorColumn_ - parameter(parameters, 0, 1)); break;
    case 'H':
    case 'f':
      // Positions count from 1 within the window: with top() at 10, "3;5" goes to row 12, column
      // 4.
      cursorRow_ = top() + static_cast<std::size_t>(std::max(1, parameter(parameters, 0, 1)) - 1);
      cursorColumn_ = std::max(1, parameter(parameters, 1, 1)) - 1;
      break;
    default: break;  // styling and the rest move nothing
  }
}

void terminalScreen::osc(std::string_view text) {
  if (text.starts_with("0;") || text.starts_with("2;")) title_ = text.substr(2);
  // The payload is stored undecoded with its selection field: "52;c;TEXT" leaves "c;TEXT".
  if (text.starts_with("52;")) clipboard_ = text.substr(3);
}

void terminalScreen::feed(std::string_view output) {
  pending_.append(output);
  std::string_view text = pending_;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::string_view rest = text.substr(pos);
    const utf8::Decoded d = utf8::decode(text, pos);
    // A UTF-8 character has at most four bytes, so only a shorter remainder can be one cut off
    // between two calls.
    if (!d.valid && utf8::completePrefix(rest) < rest.size() && rest.size() < 4) break;  // the rest comes later
    const bool escape = d.codePoint == 0x1B;
    if (escape || d.codePoint == c1Csi || d.codePoint == c1Osc) {
      if (escape && rest.size() < 2) break;
      const sequence s = parseSequence(rest, escape ? 2 : 2);
      // Parsing resumes at this introducer once more output arrives. Until an OSC string is
      // terminated, everything after it is held back too.
      if (s.length == 0) break;
      if (s.type == sequence::kind::csi) csi(s.body, s.final);
      if (s.type == sequence::kind::osc) osc(s.body);
      pos += s.length;
      continue;
    }
    if (d.codePoint < 0x20 || d.codePoint == 0x7F || d.codePoint == c1St) control(d.codePoint);
    else put(std::string(rest.substr(0, d.length)));
    pos += d.length;
  }
  // `text` is a view into pending_, so the consumed bytes may be removed only after the loop.
  pending_.erase(0, pos);
}

std::vector<std::string> terminalScreen::lines() const {
  std::vector<std::string> out;
  std::string joined;
  for (const row& line : screen_) {
    std::string text;
    for (const std::string& cell : line.cells) text += cell;
    // A wrapped row keeps its trailing blanks because they lie inside the joined line. For an
    // all-blank row the search gives npos, and adding 1 makes it 0, which empties the text.
    if (!line.wrapped) text.erase(text.find_last_not_of(' ') + 1);
    joined += text;
    if (line.wrapped) continue;
    out.push_back(std::move(joined));
    joined.clear();
  }
  if (!joined.empty()) out.push_back(std::move(joined));
  return out;
}

std::vector<std::string> terminalScreen::window() const {
  // After a final line feed the cursor is on a row that screen_ does not hold yet, and it still
  // takes up a line. With three rows and five written, the window shows rows 3, 4 and an empty 5.
  const std::size_t bottom = std::max(screen_.size(), cursorRow_ + 1);
  const auto height = static_cast<std::size_t>(rows_);
  std::vector<std::string> out;
  for (std::size_t i = bottom > height ? bottom - height : 0; i < bottom; ++i) {
    std::string text;
    if (i < screen_.size())
      for (const std::string& cell : screen_[i].cells) text += cell;
    text.erase(text.find_last_not_of(' ') + 1);
    out.push_back(std::move(text));
  }
  return out;
}

std::string foreignControl(std::string_view output) {
  static const std::string_view own[] = {
      palette::eraseLine, palette::lime,  palette::grey, palette::stone,     palette::ink,
      palette::coral,     palette::amber, palette::aqua, palette::violet,    palette::sage,
      palette::paleLime,  palette::bold,  palette::dim,  palette::underline, palette::reset,
  };
  const auto describe = [&](std::size_t pos, const char* what) {
    char where[32];
    std::snprintf(where, sizeof where, " at byte %zu", pos);
    // The quote starts up to 20 bytes before the finding and spans at most 40, so position 30
    // quotes from byte 10.
    const std::size_t from = pos < 20 ? 0 : pos - 20;
    return what + std::string(where) + " in …" + std::string(output.substr(from, 40)) + "…";
  };
  for (std::size_t pos = 0; pos < output.size();) {
    const std::string_view rest = output.substr(pos);
    // The palette is tried first, since its escape sequences would otherwise be reported below.
    // Entries must not be empty: an empty one matches everywhere and would never advance pos.
    const auto ours =
        std::find_if(std::begin(own), std::end(own), [&](std::string_view s) { return rest.starts_with(s); });
    if (ours != std::end(own)) {
      pos += ours->size();
      continue;
    }
    const utf8::Decoded d = utf8::decode(output, pos);
    const char32_t c = d.codePoint;
    if (!d.valid) return describe(pos, "invalid UTF-8");
    if (c == '\x1b') return describe(pos, "an escape sequence");
    if (c == '\r' && !rest.starts_with("\r\n")) return describe(pos, "a carriage return");
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) return describe(pos, "a control character");
    if (c >= 0x80 && c <= 0x9F) return describe(pos, "a C1 control");
    if (c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069))
      return describe(pos, "a bidirectional control or separator");
    pos += d.length;
  }
  return "";
}

// Searches the finished screen rather than the raw bytes, so text that was overwritten or erased
// is absent from the result. The last matching line wins; without a match, everything after the
// first line is returned.
std::string screenAfterToolCall(std::string_view output, std::string_view tool, int columns) {
  terminalScreen screen(columns, 60);
  screen.feed(output);
  const std::vector<std::string> lines = screen.lines();
  const std::string mark = "⏺ " + std::string(tool);
  std::size_t call = 0;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].starts_with(mark)) call = i;
  std::string shown;
  for (std::size_t i = call + 1; i < lines.size(); ++i) shown += lines[i] + "\n";
  return shown;
}

}  // namespace tolvo::test
