#pragma once
// The colour flag and the fixed palette. Every styled piece of output is
// built with `paint`, which styles only while the colour flag is on.
#include <string>
#include <string_view>

namespace tolvo {

namespace palette {
inline constexpr std::string_view lime = "\033[38;2;216;251;80m";
inline constexpr std::string_view grey = "\033[38;2;135;140;150m";
inline constexpr std::string_view stone = "\033[38;2;195;196;190m";
inline constexpr std::string_view ink = "\033[38;2;241;240;234m";
inline constexpr std::string_view coral = "\033[38;2;255;111;97m";
inline constexpr std::string_view amber = "\033[38;2;230;185;92m";
inline constexpr std::string_view aqua = "\033[38;2;94;234;212m";
inline constexpr std::string_view violet = "\033[38;2;124;108;246m";
inline constexpr std::string_view paleLime = "\033[38;2;230;255;150m";
inline constexpr std::string_view sage = "\033[38;2;167;168;157m";
inline constexpr std::string_view bold = "\033[1m";
inline constexpr std::string_view dim = "\033[2m";
inline constexpr std::string_view underline = "\033[4m";
inline constexpr std::string_view reset = "\033[0m";
// Carriage return and erase the whole line (the spinner's only sequence).
inline constexpr std::string_view eraseLine = "\r\033[2K";
}  // namespace palette

// Whether colour is used: off when NO_COLOR is non-empty, otherwise on
// exactly when standard output is a character device.
bool decideColour(std::string_view noColorValue, bool stdoutIsTTY);

// The process-wide colour flag. It is fixed once at start-up, before any
// other task runs; tests set it directly.
bool colourEnabled();
void setColourEnabled(bool enabled);

// code + text + reset while colour is on; `text` unchanged otherwise.
std::string paint(std::string_view code, std::string_view text);

std::string limeText(std::string_view text);
std::string grayText(std::string_view text);
std::string softText(std::string_view text);
std::string whiteText(std::string_view text);
std::string boldText(std::string_view text);
std::string dimText(std::string_view text);
std::string redText(std::string_view text);
std::string goldText(std::string_view text);

}  // namespace tolvo
