#pragma once
// Writing a captured screen as a PNG file.
#include <cstdint>
#include <span>
#include <string_view>

#include "util/result.h"

namespace tolvo {

// Writes `rgb` (rows of width × 3 bytes, red first, no padding) as an 8-bit
// RGB PNG at `path`, readable by the owner only. Compression is light: a
// screenshot is written once and read back at once, so speed matters more
// than size.
Status writeRgbPng(std::string_view path, std::span<const std::uint8_t> rgb, int width, int height);

}  // namespace tolvo
