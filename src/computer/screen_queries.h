#pragma once
// Queries of the primary screen's size and the pointer position through the
// Windows Forms assembly.
#include <string>
#include <string_view>

#include "util/result.h"

namespace tolvo {

// Prints "<width>x<height> cursor <x>,<y>".
std::string screenInfoScript();
// "Screen " and the script's line.
Result<std::string> screenInfo();

struct screenSize {
  int width = 0;
  int height = 0;
};
// Prints "<width>x<height>".
std::string displaySizeScript();
// The size printed by the display-size script; 0 by 0 when it is not one.
screenSize parseDisplaySize(std::string_view output);
// The primary screen's size; 0 by 0 when it cannot be read.
screenSize displaySize();

struct pointerSpot {
  int x = 0;
  int y = 0;
  bool known = false;
};
// Prints "<x>,<y>".
std::string pointerPositionScript();
// The position printed by the pointer script; unknown (0, 0) when it is not one.
pointerSpot parsePointerPosition(std::string_view output);
pointerSpot pointerPosition();

}  // namespace tolvo
