#pragma once
// The top-level windows of an X display as the window tools see them. Where
// a window manager keeps the standard hints (_NET_CLIENT_LIST_STACKING or
// _NET_CLIENT_LIST, _NET_ACTIVE_WINDOW), they name the windows and the
// active one and bring a window forward; without one, the root window's
// mapped children are the windows, the input focus marks the active one, and
// a window is raised and given the focus directly. Only POSIX files include
// this header.
#include <string>
#include <vector>

#include "desktop/x11_display.h"
#include "util/result.h"

namespace tolvo {

struct x11Window {
  xcb_window_t id = 0;
  std::string title;  // UTF-8, control characters shown as blanks
  int x = 0, y = 0, width = 0, height = 0;
};

// The visible windows with a title, front to back.
std::vector<x11Window> visibleWindows(x11Display& display);

// The active top-level window; 0 when none is.
xcb_window_t activeWindowOf(x11Display& display);

// The title of a window (or of the client window inside a frame); empty
// when it has none.
std::string windowTitle(x11Display& display, xcb_window_t window);

// Asks for the window to become the active one (the window manager decides
// where there is one).
Status activateWindow(x11Display& display, xcb_window_t window);

}  // namespace tolvo
