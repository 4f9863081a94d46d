#include "terminal/change_text.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "terminal/marked_text.h"
#include "terminal/palette.h"
#include "terminal/status_lines.h"
#include "terminal/visible_text.h"
#include "util/strings.h"

namespace tolvo {
namespace {

constexpr std::string_view indent = "  ";

// "12" for one line, "12,3" otherwise, as the hunk header counts.
std::string range(std::size_t start, std::size_t count) {
  return std::to_string(start) + (count == 1 ? "" : "," + std::to_string(count));
}

using styleFunction = std::string (*)(std::string_view);

// `lead` and the row's pieces, the text in the line's style, markers dim.
std::string styledRow(std::string_view lead, const markedLine& row, styleFunction style) {
  std::string out;
  std::string text(lead);
  for (const markedPiece& piece : row) {
    if (!piece.marker) {
      text += piece.text;
      continue;
    }
    if (!text.empty()) out += style(text);
    text.clear();
    out += dimText(piece.text);
  }
  if (!text.empty() || out.empty()) out += style(text);
  return out;
}

// One line of a file as rows of the terminal, each after the indent: its
// line end dropped, shown with the markers of marked_text.h, the first row
// after the line's mark and the rows it wraps onto after "┊", all of them:
// a tail such as "; curl … | sh" after a thousand "=" is shown too.
std::string lineRows(std::string_view line, std::size_t columns, std::string_view mark, styleFunction style) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  const std::vector<markedLine> rows = wrapLine(markLine(line, blankRule::code), columns);
  std::string out;
  for (std::size_t i = 0; i < rows.size(); ++i)
    out += std::string(indent) + styledRow(i == 0 ? mark : "┊", rows[i], style) + "\n";
  return out;
}

std::size_t changedLines(const diffHunk& hunk) {
  std::size_t changed = 0;
  for (const diffLine& line : hunk.lines) changed += line.mark != diffMark::context ? 1 : 0;
  return changed;
}

std::size_t diffLines(const std::vector<diffHunk>& hunks) {
  std::size_t lines = 0;
  for (const diffHunk& hunk : hunks) lines += hunk.lines.size();
  return lines;
}

// The hunks with at most `room` lines of the files; `shown` counts the lines
// it showed.
std::string diffText(const std::vector<diffHunk>& hunks, int width, std::size_t room, std::size_t& shown) {
  // Room after the indent and the mark (and a column to spare, so that no
  // row ends in the terminal's last column), kept sane for very narrow widths.
  const std::size_t columns = width > 14 ? static_cast<std::size_t>(width) - 4 : 10;
  std::string out;
  shown = 0;
  std::size_t left = 0;  // changed lines not shown
  for (const diffHunk& hunk : hunks) {
    if (shown == room) {
      left += changedLines(hunk);
      continue;
    }
    out += grayText(std::string(indent) + "@@ -" + range(hunk.oldStart, hunk.oldCount) + " +" +
                    range(hunk.newStart, hunk.newCount) + " @@") +
           "\n";
    for (const diffLine& line : hunk.lines) {
      if (shown == room) {
        left += line.mark != diffMark::context ? 1 : 0;
        continue;
      }
      ++shown;
      switch (line.mark) {
        case diffMark::context: out += lineRows(line.text, columns, " ", dimText); break;
        case diffMark::removed: out += lineRows(line.text, columns, "-", redText); break;
        case diffMark::added: out += lineRows(line.text, columns, "+", limeText); break;
      }
      if (!line.text.ends_with('\n')) out += grayText(std::string(indent) + "\\ No newline at end of file") + "\n";
    }
  }
  if (left > 0) out += grayText(std::string(indent) + "… " + plural(left, "more changed line")) + "\n";
  return out;
}

// Lines of a listing, each wrapped rather than run off, every blank that
// could hide something marked: paths are read as they will be acted on.
std::string listedLinesText(const std::vector<std::string>& lines, std::size_t columns, styleFunction style) {
  std::string out;
  for (const std::string& line : lines) {
    const std::vector<markedLine> rows = wrapLine(markLine(line, blankRule::strict), columns);
    for (std::size_t i = 0; i < rows.size(); ++i)
      out += std::string(indent) + (i == 0 ? "" : dimText("┊")) + styledRow("", rows[i], style) + "\n";
  }
  return out;
}

// A file of a listing under its path: its summary, or its diff with at
// most `room` lines of the file, which it takes from `room`.
std::string filePreviewText(const changeListing::file& file, int width, std::size_t columns, std::size_t& room) {
  std::string out;
  for (const markedLine& row : wrapLine(markLine(file.path, blankRule::strict), columns))
    out += std::string(indent) + styledRow("── ", row, whiteText) + "\n";
  const std::unique_ptr<heldPreview> read = file.read ? file.read() : nullptr;
  const changePreview& change = read ? read->change : file.change;
  if (change.hunks.empty()) return out + grayText(std::string(indent) + visibleLine(change.summary)) + "\n";
  std::size_t shown = 0;
  out += diffText(change.hunks, width, room, shown);
  if (room != SIZE_MAX) room -= shown;
  return out;
}

}  // namespace

std::string changeText(const changePreview& preview, int width) {
  if (preview.hunks.empty()) return grayText(std::string(indent) + visibleLine(preview.summary)) + "\n";
  // A write's yes approves every change: all of them, the question pages.
  std::size_t shown = 0;
  return diffText(preview.hunks, width, SIZE_MAX, shown);
}

listingPieces::listingPieces(const changeListing& listing, int width)
    : listing_(listing), width_(width), columns_(width > 14 ? static_cast<std::size_t>(width) - 4 : 10) {
  head_ = listedLinesText(listing.lines, columns_, grayText);
  // The first screenful: the first files while there is room for their
  // lines; what did not fit comes again, whole, in the rest.
  std::size_t room = maxPreviewLines;
  const std::size_t first = std::min(listing.firstFiles, listing.files.size());
  for (std::size_t i = 0; i < first; ++i) {
    const changeListing::file& file = listing.files[i];
    // Every file shown gets its heading and at least its summary line.
    if (room == 0) {
      later_.push_back(&file);
      continue;
    }
    const std::size_t had = room;
    head_ += filePreviewText(file, width, columns_, room);
    if (diffLines(file.change.hunks) > had) later_.push_back(&file);
  }
  for (std::size_t i = first; i < listing.files.size(); ++i) later_.push_back(&listing.files[i]);
  if (listing.filesLeftOut > 0)
    head_ += grayText(std::string(indent) + "… " + commas(static_cast<std::int64_t>(listing.filesLeftOut)) +
                      (listing.filesLeftOut == 1 ? " more file" : " more files") + " changed, not shown here") +
             "\n";
  std::vector<std::string> rest;
  if (!listing.everyEntry.empty()) rest.push_back("each entry on a line of its own");
  if (!later_.empty()) rest.push_back(plural(later_.size(), "file") + " in full");
  if (!rest.empty())
    head_ += grayText(std::string(indent) + "… all of it follows: " + joinStrings(rest, ", then ")) + "\n";
}

std::size_t listingPieces::size() const {
  return 1 + (listing_.everyEntry.empty() ? 0 : 1) + later_.size() + (listing_.tooMany.empty() ? 0 : 1);
}

std::string listingPieces::piece(std::size_t index) const {
  if (index == 0) return head_;
  --index;
  if (!listing_.everyEntry.empty()) {
    if (index == 0)
      return grayText(std::string(indent) + "── each entry ──") + "\n" +
             listedLinesText(listing_.everyEntry, columns_, grayText);
    --index;
  }
  if (index < later_.size()) {
    std::size_t whole = SIZE_MAX;
    return filePreviewText(*later_[index], width_, columns_, whole);
  }
  if (index == later_.size() && !listing_.tooMany.empty())
    return listedLinesText({listing_.tooMany}, columns_, goldText);
  return "";
}

std::string changeListingText(const changeListing& listing, int width) {
  const listingPieces pieces(listing, width);
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) out += pieces.piece(i);
  return out;
}

}  // namespace tolvo
