#include "images/resample_kernels.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "images/vector_level.h"

// SSE2 wherever every x86-64 compiler offers it; elsewhere plain loops with
// the same arithmetic.
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#define TOLVO_SSE2 1
#include <emmintrin.h>
#else
#define TOLVO_SSE2 0
#endif

// AVX-512 and AVX2 for both passes where the compiler can build functions
// for them alone; they run only on processors that report them.
#if TOLVO_SSE2 && (defined(__GNUC__) || defined(__clang__))
#define TOLVO_AVX2 1
#include <immintrin.h>
#else
#define TOLVO_AVX2 0
#endif

namespace tolvo {
namespace {

constexpr int rowShift = resampleWeightBits - resampleFractionBits;
constexpr int columnShift = resampleWeightBits + resampleFractionBits;

std::int16_t saturate16(std::int32_t value) {
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(value, -32768, 32767));
}

// The weight table in blocks of four target pixels. Each group of four taps
// of a block holds the four pixels' pairs of the weights of taps 0 and 2,
// then those of taps 1 and 3: each pair repeated for the four channels, as
// the SSE2 loop multiplies them, and the pixels' side by side, as the
// AVX2 and AVX-512 loops load them.
constexpr int weightBlock = 4;
constexpr int pixelPairs = 8;                          // one pixel's pairs of one half of a group
constexpr int secondPairs = weightBlock * pixelPairs;  // from taps 0 and 2 to taps 1 and 3
constexpr int groupStride = 2 * secondPairs;           // a group of four taps of a block

// The int16 slots one target pixel with `taps` weights takes.
int rowWeightSlots(int taps) { return taps * 4; }

// Where target pixel x's pairs of its first group are in the table.
std::ptrdiff_t pixelWeightsAt(int taps, int x) {
  return static_cast<std::ptrdiff_t>(x / weightBlock) * weightBlock * rowWeightSlots(taps) +
         (x % weightBlock) * pixelPairs;
}

#if TOLVO_SSE2
// Two taps' weights side by side in every 32-bit lane, as _mm_madd_epi16
// multiplies them.
__m128i pairAt(const std::int16_t* weights) {
  std::int32_t pair;
  std::memcpy(&pair, weights, 4);
  return _mm_set1_epi32(pair);
}
#endif

#if TOLVO_AVX2
// Sixteen bytes from `low` in the lower half, sixteen from `high` in the
// upper one.
__attribute__((target("avx2"))) __m256i loadHalves(const void* low, const void* high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(low))),
                                 _mm_loadu_si128(static_cast<const __m128i*>(high)), 1);
}

// The row pass two target pixels at a time from pixel x on (even), one in
// each 128-bit half, with the very operations of the SSE2 loop. Returns
// where it stopped: at most one pixel is left to the caller.
__attribute__((target("avx2"))) int resampleRowAvx2(const std::uint8_t* source, const int* first,
                                                    const std::int16_t* table, int taps, int x, int count,
                                                    std::int16_t* out) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i round = _mm256_set1_epi32(1 << (rowShift - 1));
  for (; x + 2 <= count; x += 2) {
    const std::uint8_t* left = source + static_cast<std::ptrdiff_t>(first[x]) * 4;
    const std::uint8_t* right = source + static_cast<std::ptrdiff_t>(first[x + 1]) * 4;
    const std::int16_t* weights = table + pixelWeightsAt(taps, x);
    __m256i sum = zero;
    for (int k = 0; k < taps; k += 4) {
      const __m256i four = loadHalves(left + k * 4, right + k * 4);
      const __m256i low = _mm256_unpacklo_epi8(four, zero), high = _mm256_unpackhi_epi8(four, zero);
      const std::int16_t* pairs = weights + k / 4 * groupStride;
      sum = _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_unpacklo_epi16(low, high),
                                                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs))));
      sum = _mm256_add_epi32(
          sum, _mm256_madd_epi16(_mm256_unpackhi_epi16(low, high),
                                 _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs + secondPairs))));
    }
    sum = _mm256_srai_epi32(_mm256_add_epi32(sum, round), rowShift);
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(sum, sum), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<std::ptrdiff_t>(x) * 4),
                     _mm256_castsi256_si128(words));
  }
  return x;
}

// The column pass sixteen values at a time, with the same integer arithmetic
// as the SSE2 loop (per 128-bit half, the very same operations), so the
// bytes do not depend on the processor. Starts at value `i` and returns
// where it stopped: fewer than sixteen values are left to the caller.
__attribute__((target("avx2"))) std::size_t combineRowsAvx2(const std::int16_t* const* rows,
                                                            const std::int16_t* weights, int count, std::size_t values,
                                                            std::uint8_t* out, std::size_t i) {
  // Broadcasting a pair from memory is a single instruction here.
  std::vector<std::int32_t> pairs(static_cast<std::size_t>((count + 1) / 2));
  for (int k = 0; k < count; k += 2) {
    const std::int16_t both[2] = {weights[k], k + 1 < count ? weights[k + 1] : std::int16_t{0}};
    std::memcpy(&pairs[static_cast<std::size_t>(k / 2)], both, 4);
  }
  const __m256i half = _mm256_set1_epi32(1 << (columnShift - 1));
  for (; i + 16 <= values; i += 16) {
    __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
    int k = 0;
    for (; k + 1 < count; k += 2) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + i));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k + 1] + i));
      const __m256i w = _mm256_set1_epi32(pairs[static_cast<std::size_t>(k / 2)]);
      low = _mm256_add_epi32(low, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), w));
      high = _mm256_add_epi32(high, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), w));
    }
    if (k < count) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + i));
      const __m256i zero = _mm256_setzero_si256();
      const __m256i w = _mm256_set1_epi32(pairs[static_cast<std::size_t>(k / 2)]);
      low = _mm256_add_epi32(low, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, zero), w));
      high = _mm256_add_epi32(high, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, zero), w));
    }
    low = _mm256_srai_epi32(_mm256_add_epi32(low, half), columnShift);
    high = _mm256_srai_epi32(_mm256_add_epi32(high, half), columnShift);
    // Each half packs its eight values in order; the permute puts the two
    // halves' bytes side by side.
    const __m256i words = _mm256_packs_epi32(low, high);
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0xd8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_castsi256_si128(bytes));
  }
  return i;
}

// Sixteen bytes from each of four places, lane by lane.
__attribute__((target("avx512f,avx512bw"))) __m512i loadLanes(const void* a, const void* b, const void* c,
                                                              const void* d) {
  __m512i all = _mm512_castsi128_si512(_mm_loadu_si128(static_cast<const __m128i*>(a)));
  all = _mm512_inserti32x4(all, _mm_loadu_si128(static_cast<const __m128i*>(b)), 1);
  all = _mm512_inserti32x4(all, _mm_loadu_si128(static_cast<const __m128i*>(c)), 2);
  return _mm512_inserti32x4(all, _mm_loadu_si128(static_cast<const __m128i*>(d)), 3);
}

// The row pass four target pixels at a time, one in each 128-bit lane, with
// the very operations of the SSE2 loop. Returns how many pixels it did: a
// multiple of four, the rest is left to the caller.
__attribute__((target("avx512f,avx512bw"))) int resampleRowAvx512(const std::uint8_t* source, const int* first,
                                                                  const std::int16_t* table, int taps, int count,
                                                                  std::int16_t* out) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i round = _mm512_set1_epi32(1 << (rowShift - 1));
  // The low 64 bits of each lane: one target pixel's four values.
  const __m512i lowHalves = _mm512_setr_epi64(0, 2, 4, 6, 0, 2, 4, 6);
  int x = 0;
  for (; x + 4 <= count; x += 4, out += 16) {
    const std::int16_t* weights = table + pixelWeightsAt(taps, x);
    const std::uint8_t* p[4];
    for (int j = 0; j < 4; ++j) p[j] = source + static_cast<std::ptrdiff_t>(first[x + j]) * 4;
    __m512i sum = zero;
    for (int k = 0; k < taps; k += 4) {
      const __m512i four = loadLanes(p[0] + k * 4, p[1] + k * 4, p[2] + k * 4, p[3] + k * 4);
      const __m512i low = _mm512_unpacklo_epi8(four, zero), high = _mm512_unpackhi_epi8(four, zero);
      const std::int16_t* w = weights + k / 4 * groupStride;
      sum = _mm512_add_epi32(sum, _mm512_madd_epi16(_mm512_unpacklo_epi16(low, high), _mm512_loadu_si512(w)));
      sum = _mm512_add_epi32(sum,
                             _mm512_madd_epi16(_mm512_unpackhi_epi16(low, high), _mm512_loadu_si512(w + secondPairs)));
    }
    sum = _mm512_maskz_srai_epi32(0xffff, _mm512_add_epi32(sum, round), rowShift);
    const __m512i words = _mm512_maskz_permutexvar_epi64(0xff, lowHalves, _mm512_packs_epi32(sum, sum));
    _mm512_mask_storeu_epi64(out, 0x0f, words);  // the low 32 bytes
  }
  return x;
}

// The column pass thirty-two values at a time, per 128-bit lane the very
// operations of the SSE2 loop. Returns how many values it did: a multiple
// of thirty-two, the rest is left to the caller.
__attribute__((target("avx512f,avx512bw"))) std::size_t combineRowsAvx512(const std::int16_t* const* rows,
                                                                          const std::int16_t* weights, int count,
                                                                          std::size_t values, std::uint8_t* out) {
  std::vector<std::int32_t> pairs(static_cast<std::size_t>((count + 1) / 2));
  for (int k = 0; k < count; k += 2) {
    const std::int16_t both[2] = {weights[k], k + 1 < count ? weights[k + 1] : std::int16_t{0}};
    std::memcpy(&pairs[static_cast<std::size_t>(k / 2)], both, 4);
  }
  const __m512i half = _mm512_set1_epi32(1 << (columnShift - 1));
  // Each lane packs its eight values into its low 64 bits.
  const __m512i lowHalves = _mm512_setr_epi64(0, 2, 4, 6, 0, 2, 4, 6);
  std::size_t i = 0;
  for (; i + 32 <= values; i += 32) {
    __m512i low = _mm512_setzero_si512(), high = _mm512_setzero_si512();
    for (int k = 0; k < count; k += 2) {
      const __m512i a = _mm512_loadu_si512(rows[k] + i);
      const __m512i b = k + 1 < count ? _mm512_loadu_si512(rows[k + 1] + i) : _mm512_setzero_si512();
      const __m512i w = _mm512_set1_epi32(pairs[static_cast<std::size_t>(k / 2)]);
      low = _mm512_add_epi32(low, _mm512_madd_epi16(_mm512_unpacklo_epi16(a, b), w));
      high = _mm512_add_epi32(high, _mm512_madd_epi16(_mm512_unpackhi_epi16(a, b), w));
    }
    low = _mm512_maskz_srai_epi32(0xffff, _mm512_add_epi32(low, half), columnShift);
    high = _mm512_maskz_srai_epi32(0xffff, _mm512_add_epi32(high, half), columnShift);
    const __m512i words = _mm512_packs_epi32(low, high);
    const __m512i bytes = _mm512_maskz_permutexvar_epi64(0xff, lowHalves, _mm512_packus_epi16(words, words));
    _mm512_mask_storeu_epi64(out + i, 0x0f, bytes);  // the low 32 bytes
  }
  return i;
}
#endif

#if TOLVO_SSE2
// The column pass eight values at a time from value `i` on, then the last
// four; moves `i` past them.
void combineRowsSse2(const std::int16_t* const* rows, const std::int16_t* weights, int count, std::size_t values,
                     std::uint8_t* out, std::size_t& i) {
  // The weights of each pair of rows, side by side in every 32-bit lane,
  // made once for the whole row; an odd last row pairs with a zero weight.
  struct weightPair {
    __m128i lanes;
  };
  std::vector<weightPair> pairs(static_cast<std::size_t>((count + 1) / 2));
  for (int k = 0; k < count; k += 2) {
    const std::int16_t both[2] = {weights[k], k + 1 < count ? weights[k + 1] : std::int16_t{0}};
    pairs[static_cast<std::size_t>(k / 2)].lanes = pairAt(both);
  }
  const __m128i half = _mm_set1_epi32(1 << (columnShift - 1));
  const auto sumAt = [&](std::size_t at, auto load, __m128i& low, __m128i& high) {
    low = high = _mm_setzero_si128();
    int k = 0;
    for (; k + 1 < count; k += 2) {
      const __m128i a = load(rows[k] + at), b = load(rows[k + 1] + at);
      const __m128i w = pairs[static_cast<std::size_t>(k / 2)].lanes;
      low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), w));
      high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), w));
    }
    if (k < count) {
      const __m128i a = load(rows[k] + at), zero = _mm_setzero_si128();
      const __m128i w = pairs[static_cast<std::size_t>(k / 2)].lanes;
      low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(a, zero), w));
      high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(a, zero), w));
    }
    low = _mm_srai_epi32(_mm_add_epi32(low, half), columnShift);
    high = _mm_srai_epi32(_mm_add_epi32(high, half), columnShift);
  };
  const auto eight = [](const std::int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  const auto four = [](const std::int16_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); };
  __m128i low, high;
  for (; i + 8 <= values; i += 8) {
    sumAt(i, eight, low, high);
    const __m128i words = _mm_packs_epi32(low, high);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(words, words));
  }
  if (i < values) {  // the last four values
    sumAt(i, four, low, high);
    const __m128i words = _mm_packs_epi32(low, low);
    const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::memcpy(out + i, &bytes, 4);
    i += 4;
  }
}
#endif

}  // namespace

std::size_t rowWeightTableSlots(int taps, int count) {
  const auto blocks = static_cast<std::size_t>((count + weightBlock - 1) / weightBlock);
  return blocks * weightBlock * static_cast<std::size_t>(rowWeightSlots(taps));
}

void arrangeRowWeights(const std::int16_t* weights, int taps, std::int16_t* table, int x) {
  std::int16_t* pairs = table + pixelWeightsAt(taps, x);
  for (int k = 0; k < taps; k += 4, pairs += groupStride) {
    for (int lane = 0; lane < 4; ++lane) {
      pairs[lane * 2] = weights[k];
      pairs[lane * 2 + 1] = weights[k + 2];
      pairs[secondPairs + lane * 2] = weights[k + 1];
      pairs[secondPairs + lane * 2 + 1] = weights[k + 3];
    }
  }
}

void resampleRowFixed(const std::uint8_t* source, const int* first, const std::int16_t* table, int taps, int count,
                      std::int16_t* out) {
  const vectorLevel level = vectorLevelInUse();
  int x = 0;
#if TOLVO_AVX2
  // The widest loop first; each narrower one takes what it left, from a
  // whole block on.
  if (level >= vectorLevel::avx512) x = resampleRowAvx512(source, first, table, taps, count, out);
  if (level >= vectorLevel::avx2) x = resampleRowAvx2(source, first, table, taps, x, count, out);
#endif
  for (; x < count; ++x) {
    const std::int16_t* weights = table + pixelWeightsAt(taps, x);
    std::int16_t* pixelOut = out + static_cast<std::ptrdiff_t>(x) * 4;
    const std::uint8_t* pixels = source + static_cast<std::ptrdiff_t>(first[x]) * 4;
#if TOLVO_SSE2
    if (level >= vectorLevel::sse2) {
      const __m128i zero = _mm_setzero_si128();
      __m128i sum = zero;
      for (int k = 0; k < taps; k += 4) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + k * 4));
        const __m128i low = _mm_unpacklo_epi8(four, zero), high = _mm_unpackhi_epi8(four, zero);
        const std::int16_t* pairs = weights + k / 4 * groupStride;
        const auto pairsAt = [](const std::int16_t* at) {
          return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        };
        // Channel by channel: taps 0 and 2 side by side, then 1 and 3.
        sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_unpacklo_epi16(low, high), pairsAt(pairs)));
        sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_unpackhi_epi16(low, high), pairsAt(pairs + secondPairs)));
      }
      sum = _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(1 << (rowShift - 1))), rowShift);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(pixelOut), _mm_packs_epi32(sum, sum));
      continue;
    }
#endif
    for (int c = 0; c < 4; ++c) {
      std::int32_t sum = 0;
      // The arranged group of four taps holds taps 0 and 2 first, then 1 and 3.
      for (int k = 0; k < taps; k += 4) {
        const std::int16_t* group = weights + k / 4 * groupStride;
        sum += group[0] * pixels[k * 4 + c] + group[secondPairs] * pixels[(k + 1) * 4 + c] +
               group[1] * pixels[(k + 2) * 4 + c] + group[secondPairs + 1] * pixels[(k + 3) * 4 + c];
      }
      pixelOut[c] = saturate16((sum + (1 << (rowShift - 1))) >> rowShift);
    }
  }
}

void combineRowsFixed(const std::int16_t* const* rows, const std::int16_t* weights, int count, std::size_t values,
                      std::uint8_t* out) {
  std::size_t i = 0;
  const vectorLevel level = vectorLevelInUse();
#if TOLVO_AVX2
  if (level >= vectorLevel::avx512) i = combineRowsAvx512(rows, weights, count, values, out);
  if (level >= vectorLevel::avx2) i = combineRowsAvx2(rows, weights, count, values, out, i);
#endif
#if TOLVO_SSE2
  if (level >= vectorLevel::sse2) combineRowsSse2(rows, weights, count, values, out, i);
#endif
  for (; i < values; ++i) {
    std::int32_t sum = 0;
    for (int k = 0; k < count; ++k) sum += weights[k] * rows[k][i];
    const std::int16_t clamped = saturate16((sum + (1 << (columnShift - 1))) >> columnShift);
    out[i] = static_cast<std::uint8_t>(std::clamp<int>(clamped, 0, 255));
  }
}

}  // namespace tolvo
