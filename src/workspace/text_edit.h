#pragma once
// The change edit_file makes to a file's text: exact text replaced by new
// text, once or everywhere, worded for the model when it cannot be made.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace tolvo {

struct textEditRequest {
  std::string_view oldText;
  std::string_view newText;
  bool replaceAll = false;
  std::string_view shownPath;  // the path as the model gave it, for the messages
  // The largest new text allowed: a larger one is refused before it is made.
  std::size_t maxResultBytes = SIZE_MAX;
};

// Lines of the new text that one replacement produced, counted from 1; an
// empty replacement covers the line it left behind (last == first).
struct changedLines {
  std::size_t first = 1;
  std::size_t last = 1;
};

struct textEdit {
  std::string text;                   // the whole new text
  std::vector<changedLines> changes;  // one per replacement, in order
};

// Occurrences listed, and lines of the similar passage shown, in a failure.
inline constexpr std::size_t maxListedOccurrences = 20;
inline constexpr std::size_t maxPassageLines = 40;
inline constexpr std::size_t maxPassageLineBytes = 240;

// Replaces `oldText` in `content`. It must occur exactly once unless
// replaceAll is set. When the content has CR LF line ends and `oldText` is
// not found as given, its lone line feeds are read as CR LF, and the new
// text is written with CR LF too. Fails with: an empty old text; not found,
// with the most similar passage of the content and its line numbers; found
// several times, with the count and the lines where each occurrence begins;
// a new text larger than maxResultBytes.
Result<textEdit> editText(std::string_view content, const textEditRequest& request);

// "%5d  %s\n" for lines first..last of `text` (1-based, clamped to the
// text), each line cut at maxPassageLineBytes.
std::string numberedPassage(std::string_view text, std::size_t first, std::size_t last);

}  // namespace tolvo
