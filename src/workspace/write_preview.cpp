/*
 * Turns the file as it is and the content to be written into either one line of summary or the
 * hunks of a diff. The checks run from the cheapest reason not to compare to the dearest, and the
 * first that applies gives the summary; the diff is made last.
 */
#include "workspace/write_preview.h"

#include <algorithm>
#include <string>

#include "workspace/file_tools.h"
#include "workspace/text_check.h"

namespace tolvo {
namespace {

std::string sizes(std::uint64_t before, std::size_t after) {
  return sizeLabel(static_cast<std::int64_t>(before)) + " → " + sizeLabel(static_cast<std::int64_t>(after));
}

// Takes the size apart from the text, which may be just the head of a larger file. A text with
// 49,999 line feeds still passes, one with 50,000 does not.
bool tooLarge(std::uint64_t size, std::string_view text) {
  return size > maxComparedBytes ||
         static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= maxComparedLines;
}

changePreview summary(std::string text) { return {std::move(text), {}}; }

}  // namespace

changePreview writePreview(const Result<platform::containedFile>& current, std::string_view content) {
  if (!current) return summary("could not read the file as it is now: " + current.error().message);
  const std::string_view before = current->head;
  const std::string newSize = sizeLabel(static_cast<std::int64_t>(content.size()));

  if (!current->exists) {
    if (content.empty()) return summary("new empty file");
    if (tooLarge(content.size(), content)) return summary("new file too large to show, " + newSize);
    if (!isText(content)) return summary("new binary file, " + newSize);
  } else {
    // Has to come before the size comparison below: a file past the read limit has a head shorter
    // than its size and would be reported as being changed.
    if (tooLarge(current->size, before) || tooLarge(content.size(), content))
      return summary("file too large to compare, " + sizes(current->size, content.size()));
    if (before.size() != current->size)  // it changed while it was read
      return summary("could not read the file as it is now: it is being changed");
    if (before == content) return summary("no change to the file's content");
    if (!isText(before) || !isText(content)) return summary("binary file, " + sizes(current->size, content.size()));
  }
  auto hunks = lineDiff(before, content, previewContext);
  if (!hunks) return summary("too many changes to show, " + sizes(current->size, content.size()));
  return {{}, std::move(*hunks)};
}

}  // namespace tolvo
