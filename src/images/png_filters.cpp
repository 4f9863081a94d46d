#include "images/png_filters.h"

#include <cstdlib>

namespace tolvo {
namespace {

// Each byte depends on the one a pixel to its left, so the loops run over
// pixels with the channels of a pixel side by side, which the compiler keeps
// in vector registers when BPP is known.
template <int BPP>
void unfilterSub(std::uint8_t* row, std::size_t length) {
  for (std::size_t i = BPP; i < length; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - BPP]);
}

void unfilterUp(std::uint8_t* row, const std::uint8_t* previous, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) row[i] = static_cast<std::uint8_t>(row[i] + previous[i]);
}

template <int BPP>
void unfilterAverage(std::uint8_t* row, const std::uint8_t* previous, std::size_t length) {
  for (std::size_t i = 0; i < BPP; ++i) row[i] = static_cast<std::uint8_t>(row[i] + (previous[i] >> 1));
  for (std::size_t i = BPP; i < length; ++i)
    row[i] = static_cast<std::uint8_t>(row[i] + ((row[i - BPP] + previous[i]) >> 1));
}

// The predictor: whichever of left, above and upper-left is closest to
// left + above − upper-left, preferring them in that order on ties.
inline int paeth(int left, int above, int upperLeft) {
  const int toLeft = std::abs(above - upperLeft);
  const int toAbove = std::abs(left - upperLeft);
  const int toUpperLeft = std::abs(left + above - 2 * upperLeft);
  const int best = toLeft <= toAbove && toLeft <= toUpperLeft ? left : toAbove <= toUpperLeft ? above : upperLeft;
  return best;
}

template <int BPP>
void unfilterPaeth(std::uint8_t* row, const std::uint8_t* previous, std::size_t length) {
  for (std::size_t i = 0; i < BPP; ++i) row[i] = static_cast<std::uint8_t>(row[i] + previous[i]);
  for (std::size_t i = BPP; i < length; i += BPP) {
    for (int c = 0; c < BPP; ++c) {
      const std::size_t at = i + static_cast<std::size_t>(c);
      row[at] = static_cast<std::uint8_t>(row[at] + paeth(row[at - BPP], previous[at], previous[at - BPP]));
    }
  }
}

template <int BPP>
bool unfilter(int type, std::uint8_t* row, const std::uint8_t* previous, std::size_t length) {
  switch (type) {
    case 0: return true;
    case 1: unfilterSub<BPP>(row, length); return true;
    case 2: unfilterUp(row, previous, length); return true;
    case 3: unfilterAverage<BPP>(row, previous, length); return true;
    case 4: unfilterPaeth<BPP>(row, previous, length); return true;
    default: return false;
  }
}

}  // namespace

bool unfilterScanline(int type, std::uint8_t* row, const std::uint8_t* previous, std::size_t length,
                      int bytesPerPixel) {
  switch (bytesPerPixel) {
    case 3: return unfilter<3>(type, row, previous, length);
    case 4: return unfilter<4>(type, row, previous, length);
    default: return false;
  }
}

}  // namespace tolvo
