#pragma once
// What the computer tools do to the desktop and learn of it. The tools keep
// their arguments, checks, approval, overlay reports and result texts; a
// desktop only carries out the actions. Every action gives up when the stop
// check it was made with says so.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace tolvo {

struct screenSize {
  int width = 0;
  int height = 0;
};

struct pointerSpot {
  int x = 0;
  int y = 0;
  bool known = false;
};

class desktopBackend {
 public:
  virtual ~desktopBackend() = default;

  virtual Status moveMouse(std::int64_t x, std::int64_t y) = 0;
  // 1 to 3 clicks of `button` (left unless right or middle) with the known
  // modifier words held, released in reverse.
  virtual Status clickMouse(std::int64_t x, std::int64_t y, std::string_view button, std::int64_t count,
                            const std::vector<std::string>& modifiers) = 0;
  // A drag whose start is its end fails without acting.
  virtual Status dragMouse(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2,
                           std::string_view button) = 0;
  // Whole wheel notches of 120 pixels (at least one, at most 50); positive
  // scrolls down.
  virtual Status scroll(std::int64_t amount) = 0;
  // A key or a "+"-separated shortcut such as ctrl+shift+t.
  virtual Status pressKey(std::string_view shortcut) = 0;
  // Into the focused window.
  virtual Status typeText(std::string_view text) = 0;

  // What the model reads as the window list.
  virtual Result<std::string> listWindows() = 0;
  // Brings the first visible window whose title contains `titlePart` (any
  // case) to the front; the title of the window active afterwards.
  virtual Result<std::string> focusWindow(std::string_view titlePart) = 0;
  // The foreground window's title; empty when it cannot be read.
  virtual std::string activeWindow() = 0;
  // "Screen <width>x<height> cursor <x>,<y>".
  virtual Result<std::string> screenInfo() = 0;
  // 0 by 0 when it cannot be read.
  virtual screenSize displaySize() = 0;
  virtual pointerSpot pointerPosition() = 0;
  // The primary screen as a PNG file at `path`.
  virtual Status captureScreen(std::string_view path) = 0;
};

}  // namespace tolvo
