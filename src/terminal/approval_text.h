#pragma once
// An approval question as the terminal shows it. Its subject is shown whole
// and exactly, by the line rule of visible_text.h: nothing is cut, and no
// character of it can hide another. A subject of several lines, or one long
// enough to make the question wrap, is shown on lines of its own above the
// question, which then refers to it. A change preview comes first.
#include <string>

#include "core/tool_context.h"

namespace tolvo {

// The question followed by " [y/N]" in amber and one blank, ready for the
// answer on the same line; for a terminal `width` columns wide.
std::string approvalText(const approvalQuestion& question, int width);

}  // namespace tolvo
