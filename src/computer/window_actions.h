#pragma once
// Window actions and queries: bring a window to the front by part of its
// title, list the visible windows, read the active window's title.
#include <string>
#include <string_view>

#include "util/result.h"

namespace tolvo {

// The focus script for a title part (already trimmed), which goes into the
// script only as a single-quoted literal.
std::string focusScript(std::string_view titlePart);
// Brings the first visible window whose title contains `titlePart` (any
// case) to the front; returns the title of the window active afterwards.
Result<std::string> focusWindow(std::string_view titlePart);

// The listing script: at most 25 windows, front to back, each as
// "<mark> <w>x<h>+<left>+<top>  <title>" with "*" marking the active one.
std::string windowListScript();
// What the model reads of a listing script's output.
std::string windowListText(std::string_view output);
Result<std::string> listWindows();

std::string activeWindowScript();
// The foreground window's title; empty when it cannot be read.
std::string activeWindow();

}  // namespace tolvo
