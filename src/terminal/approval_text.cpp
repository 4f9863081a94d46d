#include "terminal/approval_text.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "terminal/change_text.h"
#include "terminal/marked_text.h"
#include "terminal/palette.h"
#include "terminal/status_lines.h"
#include "terminal/visible_text.h"
#include "util/strings.h"

namespace tolvo {
namespace {

constexpr std::string_view answerHint = " [y/N]";
constexpr std::string_view gutter = "  │ ";      // before the first row of a line of the subject
constexpr std::string_view wrapGutter = "  ┊ ";  // before the rows it wraps onto
constexpr std::size_t gutterCells = 4;

// Text for the terminal and the rows it takes there.
struct screenRow {
  std::string text;
  std::size_t rows = 1;
};

std::size_t rowsFor(std::size_t cells, int width) {
  const auto columns = static_cast<std::size_t>(std::max(width, 1));
  return std::max<std::size_t>(1, (cells + columns - 1) / columns);
}

std::string styled(const markedLine& line, std::string (*style)(std::string_view)) {
  std::string out;
  for (const markedPiece& piece : line) out += piece.marker ? dimText(piece.text) : style(piece.text);
  return out;
}

std::size_t markedLineCells(const markedLine& line) {
  std::size_t cells = 0;
  for (const markedPiece& piece : line) cells += tolvo::cellsOf(piece.text);
  return cells;
}

std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  for (;;) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return lines;
    text.remove_prefix(end + 1);
  }
}

std::string countOf(std::size_t n, std::string_view one, std::string_view many) {
  return commas(static_cast<std::int64_t>(n)) + " " + std::string(n == 1 ? one : many);
}

// The subject's lines as rows, each wrapped to the width; two or more blank
// lines in a row are one row that counts them.
std::vector<screenRow> subjectRows(std::string_view subject, int width) {
  // A column to spare: no row ends in the terminal's last column.
  const std::size_t columns =
      static_cast<std::size_t>(width) > gutterCells + 11 ? static_cast<std::size_t>(width) - gutterCells - 1 : 10;
  const std::vector<std::string_view> lines = linesOf(subject);
  std::vector<screenRow> rows;
  for (std::size_t i = 0; i < lines.size();) {
    std::size_t end = i;
    std::size_t blanks = 0;
    while (end < lines.size() && isBlankLine(lines[end])) blanks += lines[end++].size();
    if (end - i >= 2) {
      std::string count = countOf(end - i, "blank line", "blank lines");
      if (blanks > 0) count += " holding " + countOf(blanks, "blank or tab", "blanks and tabs");
      rows.push_back({dimText(gutter) + dimText("[" + count + "]")});
      i = end;
      continue;
    }
    const std::vector<markedLine> wrapped = wrapLine(markLine(lines[i], blankRule::indented), columns);
    for (std::size_t row = 0; row < wrapped.size(); ++row)
      rows.push_back({dimText(row == 0 ? gutter : wrapGutter) + styled(wrapped[row], whiteText)});
    ++i;
  }
  return rows;
}

// The question with the subject in it, when it stays on one line: the
// subject has one line and is not the reason the question would wrap.
std::optional<screenRow> inlineQuestion(const approvalQuestion& question, int width) {
  if (question.subject.find('\n') != std::string::npos) return std::nullopt;
  markedLine line{{question.lead, false}};
  for (markedPiece& piece : markLine(question.subject, blankRule::strict)) {
    if (!piece.marker && !line.back().marker) line.back().text += piece.text;
    else line.push_back(std::move(piece));
  }
  const std::size_t subjectCells = markedLineCells(line) - tolvo::cellsOf(question.lead);
  // The tail may name what a program said (a path the sandbox refused).
  const std::string end = visibleLine(question.tail) + std::string(answerHint);
  if (line.back().marker) line.push_back({end, false});
  else line.back().text += end;
  const std::size_t lineCells = markedLineCells(line) + 1;
  const auto columns = static_cast<std::size_t>(width);
  if (lineCells > columns && subjectCells * 2 > columns) return std::nullopt;
  return screenRow{styled(line, goldText) + " ", rowsFor(lineCells, width)};
}

// The note at the end of a page: which rows were shown, and what to answer.
std::string pageNote(std::size_t first, std::size_t last, std::size_t all) {
  return dimText("  ┄ rows " + commas(static_cast<std::int64_t>(first)) + "–" +
                 commas(static_cast<std::int64_t>(last)) + " of " + commas(static_cast<std::int64_t>(all)) +
                 " shown · Enter shows the next ones, y or n answers now ┄") +
         " ";
}

}  // namespace

std::vector<std::string> approvalPages(const approvalQuestion& question, int width, int rows) {
  std::vector<screenRow> body;
  const std::string previewText = (question.preview ? changeText(*question.preview, width) : "") +
                                  (question.listing ? changeListingText(*question.listing, width) : "");
  if (!previewText.empty()) {
    std::string_view preview = previewText;
    if (preview.ends_with('\n')) preview.remove_suffix(1);
    for (std::string_view line : linesOf(preview)) body.push_back({std::string(line)});
  }
  if (!question.note.empty()) {
    const std::string note = "  " + visibleLine(question.note);
    body.push_back({goldText(note), rowsFor(cellsOf(note), width)});
  }
  std::vector<screenRow> ending;
  std::optional<screenRow> asked = inlineQuestion(question, width);
  const bool above = !asked;
  if (above) {
    const std::vector<screenRow> subject = subjectRows(question.subject, width);
    body.insert(body.end(), subject.begin(), subject.end());
    const std::string text = question.lead + question.reference + visibleLine(question.tail) + std::string(answerHint);
    asked = screenRow{goldText(text) + " ", rowsFor(cellsOf(text) + 1, width)};
  }

  std::size_t total = asked->rows;
  for (const screenRow& row : body) total += row.rows;
  if (rows <= 0 || total < static_cast<std::size_t>(rows)) {
    std::string page;
    for (const screenRow& row : body) page += row.text + "\n";
    return {page + asked->text};
  }

  // A page leaves a row for its note and one to spare.
  const std::size_t room = static_cast<std::size_t>(std::max(rows - 2, 3));
  if (above) {
    const std::size_t lines = linesOf(question.subject).size();
    ending.push_back({dimText("  ↑ all of it: " + countOf(lines, "line", "lines") + ", " +
                              countOf(question.subject.size(), "byte", "bytes"))});
  }
  ending.push_back(*asked);
  std::size_t endingRows = 0;
  for (const screenRow& row : ending) endingRows += row.rows;

  std::vector<std::string> pages;
  std::string page;
  std::size_t used = 0;
  std::size_t first = 0;
  const auto turnPage = [&](std::size_t next) {
    pages.push_back(page + pageNote(first + 1, next, body.size()));
    page.clear();
    used = 0;
    first = next;
  };
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (used > 0 && used + body[i].rows > room) turnPage(i);
    page += body[i].text + "\n";
    used += body[i].rows;
  }
  if (used > 0 && used + endingRows > room) turnPage(body.size());
  for (std::size_t i = 0; i + 1 < ending.size(); ++i) page += ending[i].text + "\n";
  pages.push_back(page + ending.back().text);
  return pages;
}

std::string approvalText(const approvalQuestion& question, int width) {
  return approvalPages(question, width, 0).front();
}

bool showsNextPage(std::string_view answer) { return trimSpace(answer).empty(); }

}  // namespace tolvo
