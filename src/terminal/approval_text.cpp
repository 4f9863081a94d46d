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
// Named, not file-local: the pager's state holds them.
namespace approvalRows {

// Text for the terminal and the rows it takes there.
struct screenRow {
  std::string text;
  std::size_t rows = 1;
};

}  // namespace approvalRows

namespace {

using approvalRows::screenRow;

constexpr std::string_view answerHint = " [y/N]";
constexpr std::string_view gutter = "  │ ";      // before the first row of a line of the subject
constexpr std::string_view wrapGutter = "  ┊ ";  // before the rows it wraps onto
// The width of both gutters: two spaces, the bar and a space. Changing a gutter means changing
// this as well.
constexpr std::size_t gutterCells = 4;

// Rounds up: 81 cells at a width of 80 give (81 + 79) / 80 = 2 rows. Empty text still takes one.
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

// Gives at least one line, and a final line feed adds an empty one: "a\n" is two lines. The views
// point into `text`, which must outlive them.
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

namespace approvalRows {

// The rows above the question, a piece of a command's listing at a time.
class bodyRows {
 public:
  bodyRows(const approvalQuestion& question, int width, std::vector<screenRow> after) : after_(std::move(after)) {
    if (question.preview) before_ = rowsOfLines(changeText(*question.preview, width));
    if (question.listing) pieces_.emplace(*question.listing, width);
  }

  // All of them, counted without holding them: each piece is made, counted
  // and let go.
  std::size_t count() const {
    std::size_t rows = 0;
    for (const screenRow& row : before_) rows += row.rows;
    for (std::size_t i = 0; pieces_ && i < pieces_->size(); ++i) rows += rowsOfLines(pieces_->piece(i)).size();
    for (const screenRow& row : after_) rows += row.rows;
    return rows;
  }

  // The next row; nothing after the last.
  std::optional<screenRow> next() {
    for (;;) {
      if (taken_ < held_.size()) return std::move(held_[taken_++]);
      held_.clear();
      taken_ = 0;
      switch (stage_) {
        case 0: held_ = std::move(before_); break;
        case 1:
          if (pieces_ && piece_ < pieces_->size()) {
            held_ = rowsOfLines(pieces_->piece(piece_++));
            continue;
          }
          break;
        case 2: held_ = std::move(after_); break;
        default: return std::nullopt;
      }
      ++stage_;
    }
  }

 private:
  // Lines that each end in a line feed, as rows.
  static std::vector<screenRow> rowsOfLines(std::string_view text) {
    std::vector<screenRow> rows;
    if (text.ends_with('\n')) text.remove_suffix(1);
    if (text.empty()) return rows;
    for (std::string_view line : linesOf(text)) rows.push_back({std::string(line)});
    return rows;
  }

  std::vector<screenRow> before_, after_;
  std::optional<listingPieces> pieces_;
  std::vector<screenRow> held_;
  std::size_t taken_ = 0, piece_ = 0;
  int stage_ = 0;
};

}  // namespace approvalRows

struct approvalPager::state {
  std::optional<approvalRows::bodyRows> body;
  std::vector<screenRow> ending;
  std::size_t total = 0;             // rows above the question
  std::size_t room = 0;              // on a page, 0 when everything comes on one
  std::size_t shown = 0;             // rows shown so far
  std::optional<screenRow> pending;  // the row that did not fit the last page
  bool done = false;
};

approvalPager::approvalPager(const approvalQuestion& question, int width, int rows)
    : state_(std::make_unique<state>()) {
  std::vector<screenRow> after;
  if (!question.note.empty()) {
    const std::string note = "  " + visibleLine(question.note);
    after.push_back({goldText(note), rowsFor(cellsOf(note), width)});
  }
  std::optional<screenRow> asked = inlineQuestion(question, width);
  const bool above = !asked;
  if (above) {
    const std::vector<screenRow> subject = subjectRows(question.subject, width);
    after.insert(after.end(), subject.begin(), subject.end());
    const std::string text = question.lead + question.reference + visibleLine(question.tail) + std::string(answerHint);
    asked = screenRow{goldText(text) + " ", rowsFor(cellsOf(text) + 1, width)};
  }
  state_->body.emplace(question, width, std::move(after));
  state_->total = state_->body->count();
  if (rows <= 0 || state_->total + asked->rows < static_cast<std::size_t>(rows)) {
    state_->ending.push_back(*asked);
    return;
  }
  // A page leaves a row for its note and one to spare.
  state_->room = static_cast<std::size_t>(std::max(rows - 2, 3));
  if (above) {
    const std::size_t lines = linesOf(question.subject).size();
    state_->ending.push_back({dimText("  ↑ all of it: " + countOf(lines, "line", "lines") + ", " +
                                      countOf(question.subject.size(), "byte", "bytes"))});
  }
  state_->ending.push_back(*asked);
}

approvalPager::~approvalPager() = default;

std::optional<std::string> approvalPager::next() {
  state& s = *state_;
  if (s.done) return std::nullopt;
  std::string page;
  if (s.room == 0) {
    while (std::optional<screenRow> row = s.body->next()) page += row->text + "\n";
    s.done = true;
    return page + s.ending.back().text;
  }
  const std::size_t first = s.shown;
  std::size_t used = 0;
  const auto turned = [&] { return page + pageNote(first + 1, s.shown, s.total); };
  for (;;) {
    std::optional<screenRow> row = s.pending ? std::move(s.pending) : s.body->next();
    s.pending.reset();
    if (!row) break;
    if (used > 0 && used + row->rows > s.room) {
      s.pending = std::move(row);
      return turned();
    }
    page += row->text + "\n";
    used += row->rows;
    ++s.shown;
  }
  std::size_t endingRows = 0;
  for (const screenRow& row : s.ending) endingRows += row.rows;
  if (used > 0 && used + endingRows > s.room) return turned();
  for (std::size_t i = 0; i + 1 < s.ending.size(); ++i) page += s.ending[i].text + "\n";
  s.done = true;
  return page + s.ending.back().text;
}

std::vector<std::string> approvalPages(const approvalQuestion& question, int width, int rows) {
  approvalPager pager(question, width, rows);
  std::vector<std::string> pages;
  while (std::optional<std::string> page = pager.next()) pages.push_back(std::move(*page));
  return pages;
}

std::string approvalText(const approvalQuestion& question, int width) {
  // Zero rows means no paging, so there is exactly one page to take.
  return approvalPages(question, width, 0).front();
}

bool showsNextPage(std::string_view answer) { return trimSpace(answer).empty(); }

}  // namespace tolvo
