#include "terminal/change_text.h"

#include <string_view>

#include "terminal/palette.h"
#include "terminal/visible_text.h"
#include "util/utf8.h"

namespace tolvo {
namespace {

constexpr std::string_view indent = "  ";
constexpr std::size_t tabStop = 8;

// "12" for one line, "12,3" otherwise, as the hunk header counts.
std::string range(std::size_t start, std::size_t count) {
  return std::to_string(start) + (count == 1 ? "" : "," + std::to_string(count));
}

// One line of a file as one line of the terminal: its line end dropped,
// controls shown by the display rule, tabs as blanks to the next stop, and
// cut with "…" where it would wrap.
std::string shownLine(std::string_view line, std::size_t columns) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  const std::string visible = visibleBlock(line);
  std::string out;
  std::size_t column = 0;
  for (std::size_t pos = 0; pos < visible.size();) {
    const utf8::Decoded d = utf8::decode(visible, pos);
    const std::size_t width = d.codePoint == '\t' ? tabStop - column % tabStop : 1;
    if (column + width > columns || (column + width == columns && pos + d.length < visible.size())) {
      out += "…";
      break;
    }
    if (d.codePoint == '\t') out.append(width, ' ');
    else out.append(visible, pos, d.length);
    column += width;
    pos += d.length;
  }
  return out;
}

std::size_t changedLines(const diffHunk& hunk) {
  std::size_t changed = 0;
  for (const diffLine& line : hunk.lines) changed += line.mark != diffMark::context ? 1 : 0;
  return changed;
}

std::string diffText(const std::vector<diffHunk>& hunks, int width) {
  // Room after the indent and the mark, kept sane for very narrow widths.
  const std::size_t columns = width > 13 ? static_cast<std::size_t>(width) - 3 : 10;
  std::string out;
  std::size_t shown = 0;
  std::size_t left = 0;  // changed lines not shown
  for (const diffHunk& hunk : hunks) {
    if (shown == maxPreviewLines) {
      left += changedLines(hunk);
      continue;
    }
    out += grayText(std::string(indent) + "@@ -" + range(hunk.oldStart, hunk.oldCount) + " +" +
                    range(hunk.newStart, hunk.newCount) + " @@") +
           "\n";
    for (const diffLine& line : hunk.lines) {
      if (shown == maxPreviewLines) {
        left += line.mark != diffMark::context ? 1 : 0;
        continue;
      }
      ++shown;
      const std::string text = shownLine(line.text, columns);
      switch (line.mark) {
        case diffMark::context: out += std::string(indent) + dimText(" " + text) + "\n"; break;
        case diffMark::removed: out += std::string(indent) + redText("-" + text) + "\n"; break;
        case diffMark::added: out += std::string(indent) + limeText("+" + text) + "\n"; break;
      }
      if (!line.text.ends_with('\n')) out += grayText(std::string(indent) + "\\ No newline at end of file") + "\n";
    }
  }
  if (left > 0) out += grayText(std::string(indent) + "… " + std::to_string(left) + " more changed lines") + "\n";
  return out;
}

}  // namespace

std::string changeText(const changePreview& preview, int width) {
  if (preview.hunks.empty()) return grayText(std::string(indent) + visibleLine(preview.summary)) + "\n";
  return diffText(preview.hunks, width);
}

}  // namespace tolvo
