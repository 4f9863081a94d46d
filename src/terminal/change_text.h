#pragma once
// A change preview as the terminal shows it above an approval question: a
// unified diff (removed lines in coral, added in lime while colour is on)
// or its one-line summary. Every line of the files is shown by the display
// rule of visible_text.h, with white space that could hide what follows as
// the counted markers of marked_text.h, wrapped to the width onto rows that
// begin with "┊", every row of it however long. A write's diff shows every
// change (the approval question pages what does not fit the window); so
// does a command's listing, after a first screenful that sums it up.
// Nothing is cut silently.
#include <cstddef>
#include <string>
#include <vector>

#include "core/change_preview.h"

namespace tolvo {

// Lines of the files the first screenful of a command's listing shows at
// most (changed and unchanged alike).
inline constexpr std::size_t maxPreviewLines = 40;

// The preview, each line ending in a line feed, for a terminal `width`
// columns wide.
std::string changeText(const changePreview& preview, int width);

// A command's changes: its lines, then the first files' previews, each
// under its path, with about a screenful of their lines in all; then every
// entry on a line of its own and every file not yet shown whole, in full;
// or the statement that the changes are too many to show.
std::string changeListingText(const changeListing& listing, int width);

// The same a piece at a time, for a question that pages through a long
// listing without holding all of it as text: the first screenful, the
// entries one by one, each file of the rest, the statement that not all
// can be shown. `listing` outlives it.
class listingPieces {
 public:
  listingPieces(const changeListing& listing, int width);
  std::size_t size() const;
  // Lines each ending in a line feed; changeListingText is every piece in
  // order.
  std::string piece(std::size_t index) const;

 private:
  const changeListing& listing_;
  int width_;
  std::size_t columns_;
  std::string head_;  // the first screenful: short, kept
  std::vector<const changeListing::file*> later_;
};

}  // namespace tolvo
