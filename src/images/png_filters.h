#pragma once
// Undoing the per-row filters of PNG image data.
#include <cstddef>
#include <cstdint>
#include <span>

namespace tolvo {

// Bytes past the end of every filtered, unfiltered and previous scanline
// that the loops may read, and past every unfiltered one that they may
// overwrite: whole pixels are moved eight bytes at a time.
inline constexpr std::size_t scanlineSlack = 8;

// Scanlines worked on side by side at most.
inline constexpr std::size_t scanlineBand = 4;

// One scanline to unfilter: its filter type (0 none, 1 sub, 2 up, 3 average,
// 4 Paeth), its filtered bytes and where its unfiltered bytes go (another
// place, which the next scanline of the call reads as the one above).
struct filteredScanline {
  int type = 0;
  const std::uint8_t* filtered = nullptr;
  std::uint8_t* row = nullptr;
};

// Reverses the filters of consecutive scanlines of `length` bytes each, with
// `unit` bytes per pixel (1, 2, 3, 4, 6 or 8: the bytes a filter looks back
// to). `previous` is the unfiltered scanline above the first (all zero for
// the first of a picture or pass). Scanlines whose filters look left (sub,
// average, Paeth) are worked on up to scanlineBand at a time, a pixel of each
// in turn, so that the processor follows their chains of dependent bytes
// at once. False for an unknown type or unit; the rows are then
// unspecified.
bool unfilterScanlines(std::span<const filteredScanline> lines, const std::uint8_t* previous, std::size_t length,
                       int unit);

}  // namespace tolvo
