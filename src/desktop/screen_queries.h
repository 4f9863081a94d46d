#pragma once
// The scripts that read the primary screen's size and the pointer position
// through the Windows Forms assembly, and capture the screen.
#include <string>
#include <string_view>

#include "core/desktop.h"

namespace tolvo {

// Prints "<width>x<height> cursor <x>,<y>".
std::string screenInfoScript();

// Prints "<width>x<height>".
std::string displaySizeScript();
// The size printed by the display-size script; 0 by 0 when it is not one.
screenSize parseDisplaySize(std::string_view output);

// Prints "<x>,<y>".
std::string pointerPositionScript();
// The position printed by the pointer script; unknown (0, 0) when it is not one.
pointerSpot parsePointerPosition(std::string_view output);

// The capture script writing a PNG of the primary screen to `path`.
std::string captureScript(std::string_view path);

}  // namespace tolvo
