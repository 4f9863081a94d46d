/*
 * Turns one line of text into pieces tagged as plain text or marker, and cuts such lines into rows
 * of a given width. markLine decodes the line, gets one look-alike flag per code point and walks
 * both by the same index. Whole runs of blanks go to addBlanks and other characters are added
 * singly to a lineBuilder, which joins neighbours of one kind. lineBuilder and wrapLine both count
 * columns by the rule of cellsOf, so tab stops and row widths agree.
 */
#include "terminal/marked_text.h"

#include "terminal/invisible_characters.h"
#include "terminal/mixed_scripts.h"
#include "terminal/status_lines.h"
#include "terminal/visible_text.h"
#include "util/utf8.h"

namespace tolvo {
namespace {

constexpr std::size_t tabStop = 8;
constexpr std::size_t longestIndent = 16;
constexpr std::size_t longestGap = 8;

std::size_t cellsOfCodePoint(char32_t c) { return c >= 0x1100 ? 2 : 1; }

bool isBlank(char32_t c) { return c == ' ' || c == '\t'; }

std::u32string decoded(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const utf8::Decoded d = utf8::decode(text, pos);
    out.push_back(d.codePoint);
    pos += d.length;
  }
  return out;
}

// "<U+200B>", with more digits where the code point needs them.
std::string codePointName(char32_t c) {
  constexpr std::string_view digits = "0123456789ABCDEF";
  std::string hex;
  // The size test pads to four digits: 0xAD gives "00AD", while 0x1F600 keeps its five.
  for (char32_t rest = c; rest != 0 || hex.size() < 4; rest >>= 4) hex.insert(hex.begin(), digits[rest & 0xF]);
  return "<U+" + hex + ">";
}

class lineBuilder {
 public:
  void text(std::string_view piece) { add(piece, false); }
  void marker(std::string_view piece) { add(piece, true); }
  std::size_t column() const { return column_; }
  markedLine take() { return std::move(line_); }

 private:
  // Pieces of one kind in a row are one piece.
  void add(std::string_view piece, bool marker) {
    if (line_.empty() || line_.back().marker != marker) line_.push_back({"", marker});
    line_.back().text += piece;
    // Markers advance the column too, so a tab after one is measured from where it really appears
    // on the row.
    column_ += cellsOf(piece);
  }
  markedLine line_;
  std::size_t column_ = 0;
};

// The run of blanks and tabs [from, to) of `line`, shown as it is or marked.
void addBlanks(lineBuilder& out, std::u32string_view line, std::size_t from, std::size_t to, blankRule rule) {
  // A run that fills the whole line is both leading and trailing, so no rule keeps it and it is
  // always marked.
  const bool leading = from == 0;
  const bool trailing = to == line.size();
  bool kept = false;
  const bool oneBlank = !leading && !trailing && to - from == 1 && line[from] == ' ';
  if (rule == blankRule::strict) {
    kept = oneBlank;
  } else if (rule == blankRule::indented) {
    const bool blanksOnly = std::u32string_view(line.substr(from, to - from)).find('\t') == std::u32string_view::npos;
    kept = oneBlank || (leading && !trailing && blanksOnly && to - from <= longestIndent);
  } else if (!trailing) {
    std::size_t cells = 0;
    // The builder's column stands still in this loop, so the cells counted so far are added to
    // find the next stop. At column 0 two tabs make 16 cells and are kept as indentation; a third
    // makes 24 and the run is marked.
    for (std::size_t i = from; i < to; ++i) cells += line[i] == '\t' ? tabStop - (out.column() + cells) % tabStop : 1;
    kept = cells <= (leading ? longestIndent : longestGap);
  }
  if (kept) {
    // Here each text() call moves the column, so a tab's width follows from it alone and matches
    // the width counted above.
    for (std::size_t i = from; i < to; ++i)
      out.text(line[i] == '\t' ? std::string(tabStop - out.column() % tabStop, ' ') : std::string(" "));
    return;
  }
  // Each stretch of the same character gets its own count: a blank and two tabs become "␠␉×2",
  // which the builder holds as one marker piece.
  for (std::size_t i = from; i < to;) {
    std::size_t same = i;
    while (same < to && line[same] == line[i]) ++same;
    const std::string symbol = line[i] == '\t' ? "␉" : "␠";
    out.marker(same - i == 1 ? symbol : symbol + "×" + commas(static_cast<std::int64_t>(same - i)));
    i = same;
  }
}

}  // namespace

markedLine markLine(std::string_view text, blankRule rule) {
  const std::u32string line = decoded(text);
  const std::vector<bool> lookalike = lettersOutOfTheirWordsScript(line);
  lineBuilder out;
  for (std::size_t i = 0; i < line.size();) {
    const char32_t c = line[i];
    if (isBlank(c)) {
      std::size_t end = i;
      while (end < line.size() && isBlank(line[end])) ++end;
      // The run is passed whole because the rules depend on its length and on whether it touches
      // either end of the line.
      addBlanks(out, line, i, end, rule);
      i = end;
      continue;
    }
    // A character with a replacement of its own takes the next branch, even if it is also
    // invisible or flagged as a look-alike.
    if ((visible::isInvisible(c) || lookalike[i]) && !visible::isReplaced(c)) {
      out.marker(codePointName(c));
    } else if (visible::isReplaced(c)) {
      std::string shown;
      visible::showCodePoint(c, [&](char32_t r) { utf8::append(shown, r); });
      out.marker(shown);
    } else {
      std::string shown;
      utf8::append(shown, c);
      out.text(shown);
    }
    ++i;
  }
  return out.take();
}

bool isBlankLine(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

std::size_t cellsOf(std::string_view text) {
  std::size_t cells = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const utf8::Decoded d = utf8::decode(text, pos);
    cells += cellsOfCodePoint(d.codePoint);
    pos += d.length;
  }
  return cells;
}

std::vector<markedLine> wrapLine(const markedLine& line, std::size_t columns) {
  // Starting with one row gives an empty line its single empty row.
  std::vector<markedLine> rows(1);
  std::size_t used = 0;
  const auto put = [&](std::string_view text, bool marker, std::size_t cells) {
    // Without the test for a used row, a character wider than the row would leave an empty row
    // before it; with one column, a two-cell character stands alone on its row.
    if (used + cells > columns && used > 0) {
      rows.emplace_back();
      used = 0;
    }
    markedLine& row = rows.back();
    if (row.empty() || row.back().marker != marker) row.push_back({"", marker});
    row.back().text += text;
    used += cells;
  };
  for (const markedPiece& piece : line) {
    const std::size_t cells = cellsOf(piece.text);
    // A marker too wide for any row falls through to the loop below and is split by character,
    // each part still tagged as a marker.
    if (piece.marker && cells <= columns) {
      put(piece.text, true, cells);
      continue;
    }
    for (std::size_t pos = 0; pos < piece.text.size();) {
      const utf8::Decoded d = utf8::decode(piece.text, pos);
      put(std::string_view(piece.text).substr(pos, d.length), piece.marker, cellsOfCodePoint(d.codePoint));
      pos += d.length;
    }
  }
  return rows;
}

}  // namespace tolvo
