#pragma once
// An approval question as the terminal shows it. Its subject is shown whole
// and exactly: by the line rule of visible_text.h, with invisible characters
// and white space that could hide something as the markers of marked_text.h,
// and nothing cut. A subject of several lines, or one long enough to make
// the question wrap, is shown on rows of its own above the question, which
// then refers to it; a run of blank lines is one row that counts them. A
// change preview comes first.
//
// What does not fit the terminal's window is shown a window at a time, so
// that nothing of what will be acted on scrolls away before it was seen:
// each page but the last ends in a note that says how far the showing has
// come and waits: Enter shows the next page, an answer typed there answers
// the question at once; the last says how long the subject is and asks.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/tool_context.h"

namespace tolvo {

// The pages for a terminal `width` columns wide and `rows` high; one page
// when `rows` is 0 (not known) or everything fits. The last page ends with
// the question followed by " [y/N]" in amber and one blank, ready for the
// answer on the same line; the others end with the note and one blank.
std::vector<std::string> approvalPages(const approvalQuestion& question, int width, int rows);

// The same pages one at a time, made as they are asked for: a command's
// listing is held a piece at a time, not whole (the pages count its rows
// first, each piece made and let go). The question outlives it.
class approvalPager {
 public:
  approvalPager(const approvalQuestion& question, int width, int rows);
  ~approvalPager();
  approvalPager(const approvalPager&) = delete;
  approvalPager& operator=(const approvalPager&) = delete;
  // The next page; nothing after the last.
  std::optional<std::string> next();

 private:
  struct state;
  std::unique_ptr<state> state_;
};

// Everything on one page.
std::string approvalText(const approvalQuestion& question, int width);

// Whether the line typed at a page's note asks for the next page: nothing
// but blanks. Anything else answers the question, as at its last page.
bool showsNextPage(std::string_view answer);

}  // namespace tolvo
