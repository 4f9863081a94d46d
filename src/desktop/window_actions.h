#pragma once
// The scripts of the window actions and queries: bring a window to the
// front by part of its title, list the visible windows, read the active
// window's title.
#include <string>
#include <string_view>

#include "util/result.h"

namespace tolvo {

// The focus script for a title part (already trimmed), which goes into the
// script only as a single-quoted literal.
std::string focusScript(std::string_view titlePart);
// What the focus script's output means: the title of the window active
// afterwards, or the failure the model reads.
Result<std::string> focusedTitle(std::string_view titlePart, std::string_view output);

// The listing script: at most 25 windows, front to back, each as
// "<mark> <w>x<h>+<left>+<top>  <title>" with "*" marking the active one.
std::string windowListScript();
// What the model reads of a listing script's output.
std::string windowListText(std::string_view output);

std::string activeWindowScript();

}  // namespace tolvo
