#pragma once
// The scripts of the pointer actions: move, click, drag and scroll through
// user32 input calls in generated PowerShell.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvo {

std::string moveScript(std::int64_t x, std::int64_t y);

// Holds the known modifier words (in order, released in reverse) around 1 to
// 3 clicks of the button (left unless right or middle), 90 ms apart.
std::string clickScript(std::int64_t x, std::int64_t y, std::string_view button, std::int64_t count,
                        const std::vector<std::string>& modifiers);

// Presses at the start, moves to the end in twelve steps 15 ms apart and
// releases.
std::string dragScript(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2, std::string_view button);

// Whole wheel notches of 120 pixels for a scroll amount: at least one, at
// most 50, positive for down.
std::int64_t wheelNotches(std::int64_t amount);

// Turns the wheel by whole notches of 120 pixels (at least one, at most 50);
// a positive amount scrolls down.
std::string scrollScript(std::int64_t amount);

}  // namespace tolvo
