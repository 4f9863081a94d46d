#include "images/catmull_rom.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// The two inner loops are written with SSE2 where every x86-64 compiler
// offers it (compilers do not vectorise them well on their own); elsewhere
// plain loops compute the same sums.
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#define TOLVO_SSE2 1
#include <emmintrin.h>
#else
#define TOLVO_SSE2 0
#endif

namespace tolvo {

double catmullRom(double t) {
  if (t < 1) return (1.5 * t - 2.5) * t * t + 1;
  if (t < 2) return ((-0.5 * t + 2.5) * t - 4) * t + 2;
  return 0;
}

namespace {

// Which source pixels each target pixel of one axis reads, and how much.
struct axisWeights {
  int taps = 0;                // slots per target pixel: the most it reads, rounded up to 4
  std::vector<int> first;      // per target pixel: its first source pixel
  std::vector<int> count;      // per target pixel: how many it reads
  std::vector<float> weights;  // per target pixel: `taps` slots, normalised, zero-padded
};

axisWeights weightsFor(int sourceSize, int targetSize) {
  const double scale = static_cast<double>(sourceSize) / targetSize;
  const double stretch = std::max(scale, 1.0);
  const double reach = 2 * stretch;

  // Exact weights first, trimmed of zeros at both ends; packed afterwards.
  std::vector<std::vector<double>> all(static_cast<std::size_t>(targetSize));
  axisWeights axis;
  axis.first.resize(static_cast<std::size_t>(targetSize));
  axis.count.resize(static_cast<std::size_t>(targetSize));
  for (int i = 0; i < targetSize; ++i) {
    const double centre = (i + 0.5) * scale;
    // Source pixel j (centre j + 0.5) contributes when |j + 0.5 − centre| < reach.
    int lo = std::max(static_cast<int>(std::floor(centre - 0.5 - reach)) + 1, 0);
    const int hi = std::min(static_cast<int>(std::ceil(centre - 0.5 + reach)) - 1, sourceSize - 1);
    std::vector<double>& w = all[static_cast<std::size_t>(i)];
    double sum = 0;
    for (int j = lo; j <= hi; ++j) {
      w.push_back(catmullRom(std::abs(j + 0.5 - centre) / stretch));
      sum += w.back();
    }
    while (w.size() > 1 && w.back() == 0) w.pop_back();
    int leading = 0;
    while (leading + 1 < static_cast<int>(w.size()) && w[static_cast<std::size_t>(leading)] == 0) ++leading;
    w.erase(w.begin(), w.begin() + leading);
    lo += leading;
    for (double& value : w) value /= sum;
    axis.first[static_cast<std::size_t>(i)] = lo;
    axis.count[static_cast<std::size_t>(i)] = static_cast<int>(w.size());
    axis.taps = std::max(axis.taps, static_cast<int>(w.size()));
  }
  axis.taps = (axis.taps + 3) / 4 * 4;  // a few fixed loop lengths cover all
  axis.weights.assign(static_cast<std::size_t>(targetSize) * static_cast<std::size_t>(axis.taps), 0.0f);
  for (int i = 0; i < targetSize; ++i) {
    const auto& w = all[static_cast<std::size_t>(i)];
    std::copy(w.begin(), w.end(), axis.weights.begin() + static_cast<std::ptrdiff_t>(i) * axis.taps);
  }
  return axis;
}

// Calls work.operator()<N>() with N = taps for the common tap counts and
// N = 0 (count read at run time) for the rest: with the count known at
// compile time, the inner loops become straight vector multiply-adds.
template <class Work>
void withTapCount(int taps, Work&& work) {
  switch (taps) {
    case 4: return work.template operator()<4>();
    case 8: return work.template operator()<8>();
    case 12: return work.template operator()<12>();
    case 16: return work.template operator()<16>();
    case 20: return work.template operator()<20>();
    case 24: return work.template operator()<24>();
    default: return work.template operator()<0>();
  }
}

// The horizontal pass over one row of source values: every target pixel
// runs over all `taps` slots (the padding weights are zero, and the source
// has zero pixels past its end), giving unrounded, unclamped values.
template <int TAPS>
void resampleRow(const float* sourceFloats, const axisWeights& wx, float* out) {
  const int taps = TAPS > 0 ? TAPS : wx.taps;
  const int targetWidth = static_cast<int>(wx.first.size());
  const float* weights = wx.weights.data();
  for (int x = 0; x < targetWidth; ++x, weights += taps, out += 4) {
    const float* pixel = sourceFloats + static_cast<std::ptrdiff_t>(wx.first[static_cast<std::size_t>(x)]) * 4;
#if TOLVO_SSE2
    __m128 sum = _mm_setzero_ps();
    for (int k = 0; k < taps; ++k)
      sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(weights[k]), _mm_loadu_ps(pixel + 4 * k)));
    _mm_storeu_ps(out, sum);
#else
    float sum[4] = {0, 0, 0, 0};
    for (int k = 0; k < taps; ++k)
      for (int c = 0; c < 4; ++c) sum[c] += weights[k] * pixel[4 * k + c];
    for (int c = 0; c < 4; ++c) out[c] = sum[c];
#endif
  }
}

// The vertical pass for one target row: the weighted sum of `rows`,
// rounded to nearest and clamped to 0..255. `count` is a multiple of 4.
template <int TAPS>
void combineRows(const float* const* rows, const float* weights, int tapCount, std::size_t count, std::uint8_t* out) {
  const int taps = TAPS > 0 ? TAPS : tapCount;
#if TOLVO_SSE2
  const __m128 low = _mm_setzero_ps(), high = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
  const auto sumAt = [&](std::size_t i) {
    __m128 sum = _mm_setzero_ps();
    for (int k = 0; k < taps; ++k)
      sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(weights[k]), _mm_loadu_ps(rows[k] + i)));
    // Clamped first, so truncating x + 0.5 rounds to nearest.
    return _mm_cvttps_epi32(_mm_add_ps(_mm_min_ps(_mm_max_ps(sum, low), high), half));
  };
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i a = _mm_packs_epi32(sumAt(i), sumAt(i + 4));
    const __m128i b = _mm_packs_epi32(sumAt(i + 8), sumAt(i + 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
  }
  for (; i < count; i += 4) {
    const __m128i a = _mm_packs_epi32(sumAt(i), _mm_setzero_si128());
    const int packed = _mm_cvtsi128_si32(_mm_packus_epi16(a, a));
    std::memcpy(out + i, &packed, 4);
  }
#else
  for (std::size_t i = 0; i < count; ++i) {
    float sum = 0;
    for (int k = 0; k < taps; ++k) sum += weights[k] * rows[k][i];
    sum = std::min(std::max(sum, 0.0f), 255.0f);
    out[i] = static_cast<std::uint8_t>(static_cast<int>(sum + 0.5f));
  }
#endif
}

}  // namespace

rgbaImage resampleCatmullRom(rgbaView source, pixelSize target, rowFeed* rows, int rowOffset) {
  const axisWeights wx = weightsFor(source.width, target.width);
  const axisWeights wy = weightsFor(source.height, target.height);
  const std::size_t rowValues = static_cast<std::size_t>(target.width) * 4;

  // The horizontally resampled source rows that the current target row
  // reads, kept in a ring: source row r lives in slot r % taps. It starts
  // zeroed, so the slots that padding weights reach hold finite values.
  std::vector<float> ring(rowValues * static_cast<std::size_t>(wy.taps), 0.0f);
  std::vector<const float*> ringRows(static_cast<std::size_t>(wy.taps));
  std::vector<float> sourceFloats((static_cast<std::size_t>(source.width) + static_cast<std::size_t>(wx.taps)) * 4,
                                  0.0f);
  const std::size_t sourceValues = static_cast<std::size_t>(source.width) * 4;
  int nextRow = 0;    // the next source row to resample horizontally
  int rowsReady = 0;  // source rows known to be final

  rgbaImage result(target.width, target.height);
  for (int y = 0; y < target.height; ++y) {
    const int first = wy.first[static_cast<std::size_t>(y)];
    const int count = wy.count[static_cast<std::size_t>(y)];
    nextRow = std::max(nextRow, first);
    for (; nextRow < first + count; ++nextRow) {
      if (rows && nextRow >= rowsReady) {
        const int finished = rows->awaitRows(rowOffset + nextRow + 1);
        if (finished < 0) return {};
        rowsReady = finished - rowOffset;
      }
      const std::uint8_t* pixels = source.row(nextRow);
      for (std::size_t i = 0; i < sourceValues; ++i) sourceFloats[i] = pixels[i];
      float* out = ring.data() + static_cast<std::size_t>(nextRow % wy.taps) * rowValues;
      withTapCount(wx.taps, [&]<int TAPS>() { resampleRow<TAPS>(sourceFloats.data(), wx, out); });
    }

    for (int k = 0; k < wy.taps; ++k)
      ringRows[static_cast<std::size_t>(k)] = ring.data() + static_cast<std::size_t>((first + k) % wy.taps) * rowValues;
    const float* weights = wy.weights.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(wy.taps);
    withTapCount(wy.taps,
                 [&]<int TAPS>() { combineRows<TAPS>(ringRows.data(), weights, wy.taps, rowValues, result.row(y)); });
  }
  return result;
}

}  // namespace tolvo
