#include "images/png_filters.h"

#include <cstdlib>
#include <cstring>

// SSE2 wherever every x86-64 compiler offers it; elsewhere plain loops with
// the same results.
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#define TOLVO_SSE2 1
#include <emmintrin.h>
#else
#define TOLVO_SSE2 0
#endif

namespace tolvo {
namespace {

// Each byte depends on the one a pixel to its left, so the loops run over
// pixels with the channels of a pixel side by side, which the compiler keeps
// in vector registers when BPP is known.
template <int BPP>
void unfilterSub(const std::uint8_t* filtered, std::uint8_t* row, std::size_t length) {
  for (std::size_t i = 0; i < BPP; ++i) row[i] = filtered[i];
  for (std::size_t i = BPP; i < length; ++i) row[i] = static_cast<std::uint8_t>(filtered[i] + row[i - BPP]);
}

void unfilterUp(const std::uint8_t* filtered, std::uint8_t* row, const std::uint8_t* previous, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) row[i] = static_cast<std::uint8_t>(filtered[i] + previous[i]);
}

#if TOLVO_SSE2
// One pixel's BPP bytes, widened to 16-bit lanes.
template <int BPP>
__m128i loadPixel(const std::uint8_t* at) {
  std::uint32_t bytes = 0;
  std::memcpy(&bytes, at, BPP);
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(bytes)), _mm_setzero_si128());
}

template <int BPP>
void storePixel(std::uint8_t* at, __m128i lanes) {
  const auto bytes = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(lanes, lanes)));
  std::memcpy(at, &bytes, BPP);
}

__m128i absolute(__m128i lanes) { return _mm_max_epi16(lanes, _mm_sub_epi16(_mm_setzero_si128(), lanes)); }

__m128i choose(__m128i mask, __m128i ifSet, __m128i ifClear) {
  return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

// A pixel's channels side by side: each pixel waits for the one to its left,
// so the gain is doing its channels at once. The first pixel needs no case
// of its own: with left and upper-left zero, the predictor is the byte above.
template <int BPP>
void unfilterPaeth(const std::uint8_t* filtered, std::uint8_t* row, const std::uint8_t* previous, std::size_t length) {
  const __m128i byteMask = _mm_set1_epi16(0xff);
  __m128i left = _mm_setzero_si128(), upperLeft = _mm_setzero_si128();
  for (std::size_t i = 0; i < length; i += BPP) {
    const __m128i above = loadPixel<BPP>(previous + i);
    const __m128i fromAbove = _mm_sub_epi16(above, upperLeft), fromLeft = _mm_sub_epi16(left, upperLeft);
    const __m128i toLeft = absolute(fromAbove), toAbove = absolute(fromLeft);
    const __m128i toUpperLeft = absolute(_mm_add_epi16(fromAbove, fromLeft));
    const __m128i smallest = _mm_min_epi16(toUpperLeft, _mm_min_epi16(toLeft, toAbove));
    const __m128i predicted =
        choose(_mm_cmpeq_epi16(toLeft, smallest), left, choose(_mm_cmpeq_epi16(toAbove, smallest), above, upperLeft));
    left = _mm_and_si128(_mm_add_epi16(loadPixel<BPP>(filtered + i), predicted), byteMask);
    storePixel<BPP>(row + i, left);
    upperLeft = above;
  }
}

template <int BPP>
void unfilterAverage(const std::uint8_t* filtered, std::uint8_t* row, const std::uint8_t* previous,
                     std::size_t length) {
  const __m128i byteMask = _mm_set1_epi16(0xff);
  __m128i left = _mm_setzero_si128();
  for (std::size_t i = 0; i < length; i += BPP) {
    const __m128i predicted = _mm_srli_epi16(_mm_add_epi16(left, loadPixel<BPP>(previous + i)), 1);
    left = _mm_and_si128(_mm_add_epi16(loadPixel<BPP>(filtered + i), predicted), byteMask);
    storePixel<BPP>(row + i, left);
  }
}
#else
template <int BPP>
void unfilterAverage(const std::uint8_t* filtered, std::uint8_t* row, const std::uint8_t* previous,
                     std::size_t length) {
  for (std::size_t i = 0; i < BPP; ++i) row[i] = static_cast<std::uint8_t>(filtered[i] + (previous[i] >> 1));
  for (std::size_t i = BPP; i < length; ++i)
    row[i] = static_cast<std::uint8_t>(filtered[i] + ((row[i - BPP] + previous[i]) >> 1));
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
void unfilterPaeth(const std::uint8_t* filtered, std::uint8_t* row, const std::uint8_t* previous, std::size_t length) {
  for (std::size_t i = 0; i < BPP; ++i) row[i] = static_cast<std::uint8_t>(filtered[i] + previous[i]);
  for (std::size_t i = BPP; i < length; i += BPP) {
    for (int c = 0; c < BPP; ++c) {
      const std::size_t at = i + static_cast<std::size_t>(c);
      row[at] = static_cast<std::uint8_t>(filtered[at] + paeth(row[at - BPP], previous[at], previous[at - BPP]));
    }
  }
}
#endif

template <int BPP>
bool unfilter(int type, const std::uint8_t* filtered, std::uint8_t* row, const std::uint8_t* previous,
              std::size_t length) {
  switch (type) {
    case 0:
      if (row != filtered) std::memmove(row, filtered, length);
      return true;
    case 1: unfilterSub<BPP>(filtered, row, length); return true;
    case 2: unfilterUp(filtered, row, previous, length); return true;
    case 3: unfilterAverage<BPP>(filtered, row, previous, length); return true;
    case 4: unfilterPaeth<BPP>(filtered, row, previous, length); return true;
    default: return false;
  }
}

}  // namespace

bool unfilterScanline(int type, const std::uint8_t* filtered, std::uint8_t* row, const std::uint8_t* previous,
                      std::size_t length, int bytesPerPixel) {
  switch (bytesPerPixel) {
    case 3: return unfilter<3>(type, filtered, row, previous, length);
    case 4: return unfilter<4>(type, filtered, row, previous, length);
    default: return false;
  }
}

}  // namespace tolvo
