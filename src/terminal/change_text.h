#pragma once
// A change preview as the terminal shows it above an approval question: a
// unified diff (removed lines in coral, added in lime while colour is on)
// or its one-line summary. Every line of the files is shown by the display
// rule of visible_text.h on one terminal line of its own, cut to the width,
// and the diff is cut to about a screenful, with a note of the changed
// lines left out.
#include <cstddef>
#include <string>

#include "core/change_preview.h"

namespace tolvo {

// Lines of the files shown at most (changed and unchanged alike).
inline constexpr std::size_t maxPreviewLines = 40;

// The preview, each line ending in a line feed, for a terminal `width`
// columns wide.
std::string changeText(const changePreview& preview, int width);

}  // namespace tolvo
