#pragma once
// A change preview as the terminal shows it above an approval question: a
// unified diff (removed lines in coral, added in lime while colour is on)
// or its one-line summary. Every line of the files is shown by the display
// rule of visible_text.h, with white space that could hide what follows as
// the counted markers of marked_text.h, wrapped to the width onto rows that
// begin with "┊". Nothing is cut: every changed line is shown whole, however
// long, and every change, however many (the approval question pages what
// does not fit the window), since a yes approves all of it.
#include <cstddef>
#include <string>

#include "core/change_preview.h"

namespace tolvo {

// The preview, each line ending in a line feed, for a terminal `width`
// columns wide.
std::string changeText(const changePreview& preview, int width);

}  // namespace tolvo
