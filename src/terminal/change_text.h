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

}  // namespace tolvo
