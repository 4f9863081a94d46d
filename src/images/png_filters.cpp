#include "images/png_filters.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "images/vector_level.h"

// SSE2 wherever every x86-64 compiler offers it; elsewhere only the plain
// loops, which give the same bytes.
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#define TOLVO_FILTERS_SSE2 1
#include <emmintrin.h>
#else
#define TOLVO_FILTERS_SSE2 0
#endif

// Loops built for processors with AVX2 too, where the compiler can build
// functions for them alone; they run only on processors that report it.
#if TOLVO_FILTERS_SSE2 && (defined(__GNUC__) || defined(__clang__))
#define TOLVO_FILTERS_WIDE 1
#include <immintrin.h>
#else
#define TOLVO_FILTERS_WIDE 0
#endif

namespace tolvo {
namespace {

enum filterType { filterNone, filterSub, filterUp, filterAverage, filterPaeth };

// Sub, average and Paeth read the byte a pixel to the left, so each of
// their bytes waits for an earlier one of the same row.
bool looksLeft(int type) { return type == filterSub || type == filterAverage || type == filterPaeth; }

void unfilterUp(const std::uint8_t* filtered, std::uint8_t* row, const std::uint8_t* previous, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) row[i] = static_cast<std::uint8_t>(filtered[i] + previous[i]);
}

// The predictor: whichever of left, above and upper-left is closest to
// left + above − upper-left, preferring them in that order on ties.
int paethPredictor(int left, int above, int upperLeft) {
  const int toLeft = std::abs(above - upperLeft);
  const int toAbove = std::abs(left - upperLeft);
  const int toUpperLeft = std::abs(left + above - 2 * upperLeft);
  return toLeft <= toAbove && toLeft <= toUpperLeft ? left : toAbove <= toUpperLeft ? above : upperLeft;
}

// The plain loops: a byte at a time, one scanline after the other.
void unfilterPlain(int type, const std::uint8_t* filtered, std::uint8_t* row, const std::uint8_t* previous,
                   std::size_t length, std::size_t unit) {
  const auto left = [&](std::size_t i) { return i < unit ? 0 : row[i - unit]; };
  const auto upperLeft = [&](std::size_t i) { return i < unit ? 0 : previous[i - unit]; };
  for (std::size_t i = 0; i < length; ++i) {
    int predicted = 0;
    switch (type) {
      case filterSub: predicted = left(i); break;
      case filterUp: predicted = previous[i]; break;
      case filterAverage: predicted = (left(i) + previous[i]) >> 1; break;
      case filterPaeth: predicted = paethPredictor(left(i), previous[i], upperLeft(i)); break;
      default: break;
    }
    row[i] = static_cast<std::uint8_t>(filtered[i] + predicted);
  }
}

#if TOLVO_FILTERS_SSE2
// A pixel's bytes widened to 16-bit lanes, eight bytes at a time: the lanes
// past the pixel carry bytes of no meaning, which later pixels overwrite.
__m128i loadPixel(const std::uint8_t* at) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)), _mm_setzero_si128());
}

void storePixel(std::uint8_t* at, __m128i lanes) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(at), _mm_packus_epi16(lanes, lanes));
}

// The few operations of the loops that later instruction sets do in one:
// the SSE2 forms, and those of SSSE3 and SSE4.1 for processors with AVX2
// (which all have them), inlined into loops built for those processors
// alone. Both give the same lanes.
struct sse2Steps {
  static __m128i absolute(__m128i lanes) { return _mm_max_epi16(lanes, _mm_sub_epi16(_mm_setzero_si128(), lanes)); }
  static __m128i choose(__m128i mask, __m128i ifSet, __m128i ifClear) {
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
  }
};

#if TOLVO_FILTERS_WIDE
struct sse41Steps {
  __attribute__((target("avx2"))) static __m128i absolute(__m128i lanes) { return _mm_abs_epi16(lanes); }
  __attribute__((target("avx2"))) static __m128i choose(__m128i mask, __m128i ifSet, __m128i ifClear) {
    return _mm_blendv_epi8(ifClear, ifSet, mask);
  }
};
#endif

// What one scanline carries from a pixel to the next.
struct pixelChain {
  __m128i left = _mm_setzero_si128();
  __m128i upperLeft = _mm_setzero_si128();
};

// One pixel of a scanline, at byte `at`, with `up` the unfiltered pixel
// above it; the first pixel needs no case of its own, as left and
// upper-left start at zero.
template <typename steps>
void unfilterPixel(const filteredScanline& line, __m128i up, pixelChain& chain, std::size_t at) {
  const __m128i byteMask = _mm_set1_epi16(0xff);
  const __m128i filtered = loadPixel(line.filtered + at);
  __m128i predicted;
  if (line.type == filterNone) {
    predicted = _mm_setzero_si128();
  } else if (line.type == filterUp) {
    predicted = up;
  } else if (line.type == filterSub) {
    predicted = chain.left;
  } else if (line.type == filterAverage) {
    predicted = _mm_srli_epi16(_mm_add_epi16(chain.left, up), 1);
  } else {
    const __m128i fromAbove = _mm_sub_epi16(up, chain.upperLeft), fromLeft = _mm_sub_epi16(chain.left, chain.upperLeft);
    const __m128i toLeft = steps::absolute(fromAbove), toAbove = steps::absolute(fromLeft);
    const __m128i toUpperLeft = steps::absolute(_mm_add_epi16(fromAbove, fromLeft));
    const __m128i smallest = _mm_min_epi16(toUpperLeft, _mm_min_epi16(toLeft, toAbove));
    predicted = steps::choose(_mm_cmpeq_epi16(toLeft, smallest), chain.left,
                              steps::choose(_mm_cmpeq_epi16(toAbove, smallest), up, chain.upperLeft));
  }
  chain.upperLeft = up;
  chain.left = _mm_and_si128(_mm_add_epi16(filtered, predicted), byteMask);
  storePixel(line.row + at, chain.left);
}

// COUNT scanlines, the first looking left, side by side: at step s
// scanline k does pixel s − k, whose pixel above scanline k − 1 made at
// step s − 1. So the scanlines go last to first within a step, and each
// takes the pixel above from the chain of the one before, still in a
// register, rather than from memory just written (which the processor
// would have to wait for). Between the first and the last few steps every
// scanline has a pixel, and the loop over them needs no test.
template <int UNIT, int COUNT, typename steps>
void unfilterBandWith(const filteredScanline* lines, const std::uint8_t* previous, std::size_t length) {
  pixelChain chains[COUNT];
  const std::size_t pixels = length / UNIT;
  const auto pixelOf = [&](int k, std::size_t s) {
    const std::size_t at = (s - k) * UNIT;
    unfilterPixel<steps>(lines[k], k == 0 ? loadPixel(previous + at) : chains[k - 1].left, chains[k], at);
  };
  const auto edgeStep = [&](std::size_t s) {
    for (int k = COUNT - 1; k >= 0; --k)
      if (s >= static_cast<std::size_t>(k) && s - k < pixels) pixelOf(k, s);
  };
  std::size_t s = 0;
  if constexpr (COUNT > 1)
    for (; s + 1 < COUNT && s < pixels; ++s) edgeStep(s);
  for (; s < pixels; ++s)
    for (int k = COUNT - 1; k >= 0; --k) pixelOf(k, s);
  if constexpr (COUNT > 1)
    for (; s + 1 < pixels + COUNT; ++s) edgeStep(s);
}

// Each loop has everything it calls inlined into it, built for its
// processors.
template <int UNIT, int COUNT>
__attribute__((flatten)) void unfilterBand(const filteredScanline* lines, const std::uint8_t* previous,
                                           std::size_t length) {
  unfilterBandWith<UNIT, COUNT, sse2Steps>(lines, previous, length);
}

#if TOLVO_FILTERS_WIDE
template <int UNIT, int COUNT>
__attribute__((target("avx2"), flatten)) void unfilterBandWide(const filteredScanline* lines,
                                                               const std::uint8_t* previous, std::size_t length) {
  unfilterBandWith<UNIT, COUNT, sse41Steps>(lines, previous, length);
}
#endif

using bandLoop = void (*)(const filteredScanline*, const std::uint8_t*, std::size_t);

template <int UNIT>
constexpr bandLoop bandLoops[scanlineBand] = {unfilterBand<UNIT, 1>, unfilterBand<UNIT, 2>, unfilterBand<UNIT, 3>,
                                              unfilterBand<UNIT, 4>};

#if TOLVO_FILTERS_WIDE
template <int UNIT>
constexpr bandLoop wideBandLoops[scanlineBand] = {unfilterBandWide<UNIT, 1>, unfilterBandWide<UNIT, 2>,
                                                  unfilterBandWide<UNIT, 3>, unfilterBandWide<UNIT, 4>};
#endif

const bandLoop* bandLoopsFor(int unit) {
#if TOLVO_FILTERS_WIDE
  if (vectorLevelInUse() >= vectorLevel::avx2) {
    switch (unit) {
      case 1: return wideBandLoops<1>;
      case 2: return wideBandLoops<2>;
      case 3: return wideBandLoops<3>;
      case 4: return wideBandLoops<4>;
      case 6: return wideBandLoops<6>;
      case 8: return wideBandLoops<8>;
      default: return nullptr;
    }
  }
#endif
  switch (unit) {
    case 1: return bandLoops<1>;
    case 2: return bandLoops<2>;
    case 3: return bandLoops<3>;
    case 4: return bandLoops<4>;
    case 6: return bandLoops<6>;
    case 8: return bandLoops<8>;
    default: return nullptr;
  }
}

// A scanline that looks left starts a band with the next few, whatever
// their filters: its chain of dependent bytes is as slow alone as beside
// three others, which are done meanwhile. The others are done a whole
// vector at a time.
void unfilterInBands(std::span<const filteredScanline> lines, const std::uint8_t* previous, std::size_t length,
                     const bandLoop* loops) {
  for (std::size_t at = 0; at < lines.size();) {
    const filteredScanline& line = lines[at];
    if (!looksLeft(line.type)) {
      if (line.type == filterUp) unfilterUp(line.filtered, line.row, previous, length);
      else std::memcpy(line.row, line.filtered, length);
      previous = line.row;
      ++at;
      continue;
    }
    const std::size_t count = std::min(scanlineBand, lines.size() - at);
    loops[count - 1](&line, previous, length);
    previous = lines[at + count - 1].row;
    at += count;
  }
}
#endif

bool knownUnit(int unit) { return unit == 1 || unit == 2 || unit == 3 || unit == 4 || unit == 6 || unit == 8; }

}  // namespace

bool unfilterScanlines(std::span<const filteredScanline> lines, const std::uint8_t* previous, std::size_t length,
                       int unit) {
  if (!knownUnit(unit)) return false;
  for (const filteredScanline& line : lines)
    if (line.type < filterNone || line.type > filterPaeth) return false;
#if TOLVO_FILTERS_SSE2
  if (vectorLevelInUse() >= vectorLevel::sse2) {
    unfilterInBands(lines, previous, length, bandLoopsFor(unit));
    return true;
  }
#endif
  for (const filteredScanline& line : lines) {
    unfilterPlain(line.type, line.filtered, line.row, previous, length, static_cast<std::size_t>(unit));
    previous = line.row;
  }
  return true;
}

}  // namespace tolvo
