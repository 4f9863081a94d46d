#pragma once
// The fixed-point inner loops of the Catmull-Rom scaler: weights with 14
// fraction bits, horizontally resampled values with 6. The AVX-512 and AVX2
// loops (on processors that have them), the SSE2 loops and the portable ones
// compute the same integers, so every build on every processor scales a picture to the
// same bytes.
#include <cstddef>
#include <cstdint>

namespace tolvo {

inline constexpr int resampleWeightBits = 14;
inline constexpr int resampleOne = 1 << resampleWeightBits;  // a weight of 1
inline constexpr int resampleFractionBits = 6;

// The int16 slots the arranged weights of one target pixel with `taps`
// weights take.
int rowWeightSlots(int taps);

// Writes the `taps` weights of one target pixel (a multiple of four, in
// source order) into `arranged` (rowWeightSlots(taps) slots) in the form
// resampleRowFixed reads them in.
void arrangeRowWeights(const std::int16_t* weights, int taps, std::int16_t* arranged);

// Resamples `count` target pixels of one row: target pixel x is the sum over
// `taps` slots (a multiple of four) of weight × source pixel, per channel,
// from the source pixel first[x] on, with its arranged weights at
// weights[x × rowWeightSlots(taps)]. Every slot must lie inside `source`
// (RGBA bytes). The results (RGBA, with resampleFractionBits fraction bits)
// go to `out`.
void resampleRowFixed(const std::uint8_t* source, const int* first, const std::int16_t* weights, int taps, int count,
                      std::int16_t* out);

// One target row: the sum over `count` rows of weight × row value, for
// `values` values (a multiple of four), rounded to nearest and clamped to
// 0..255.
void combineRowsFixed(const std::int16_t* const* rows, const std::int16_t* weights, int count, std::size_t values,
                      std::uint8_t* out);

}  // namespace tolvo
