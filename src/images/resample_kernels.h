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

// The int16 slots a table of the arranged weights of `count` target pixels
// takes: blocks of four pixels, whose weights for the same four taps lie
// side by side, so that the wide loops load those of two or four pixels at
// once.
std::size_t rowWeightTableSlots(int taps, int count);

// Writes the `taps` weights of target pixel x (a multiple of four, in
// source order) into its place in `table` (rowWeightTableSlots(taps, x + 1)
// slots at least) in the form resampleRowFixed reads them in.
void arrangeRowWeights(const std::int16_t* weights, int taps, std::int16_t* table, int x);

// Resamples `count` target pixels of one row: target pixel x is the sum over
// `taps` slots (a multiple of four) of weight × source pixel, per channel,
// from the source pixel first[x] on, with its weights arranged in `table`
// by arrangeRowWeights. Every slot must lie inside `source` (RGBA bytes).
// The results (RGBA, with resampleFractionBits fraction bits) go to `out`.
void resampleRowFixed(const std::uint8_t* source, const int* first, const std::int16_t* table, int taps, int count,
                      std::int16_t* out);

// One target row: the sum over `count` rows of weight × row value, for
// `values` values (a multiple of four), rounded to nearest and clamped to
// 0..255.
void combineRowsFixed(const std::int16_t* const* rows, const std::int16_t* weights, int count, std::size_t values,
                      std::uint8_t* out);

}  // namespace tolvo
