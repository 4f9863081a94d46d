#pragma once
// Undoing the per-row filters of PNG image data.
#include <cstddef>
#include <cstdint>

namespace tolvo {

// Reverses filter `type` (0 none, 1 sub, 2 up, 3 average, 4 Paeth) of one
// scanline of `length` bytes, for 8-bit RGB (3 bytes per pixel) or RGBA (4),
// from `filtered` into `row`: the same bytes, or bytes that begin before
// them (each byte is read before a write reaches it). `previous` is the
// unfiltered scanline above (all zero for the first). False for an unknown
// type or pixel size.
bool unfilterScanline(int type, const std::uint8_t* filtered, std::uint8_t* row, const std::uint8_t* previous,
                      std::size_t length, int bytesPerPixel);

}  // namespace tolvo
