#include "images/gif_palette.h"

#include <cstring>

#include "images/vector_level.h"

// The permutes where the compiler can build a function for them alone; it
// runs only on processors that report them.
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define TOLVO_GIF_VBMI 1
#include <immintrin.h>
#else
#define TOLVO_GIF_VBMI 0
#endif

namespace tolvo {
namespace {

#if TOLVO_GIF_VBMI
bool gifPermutesAvailable() {
  return vectorLevelInUse() >= vectorLevel::avx512 && __builtin_cpu_supports("avx512vbmi");
}

// Sixty-four indexes at a time: each channel's byte from its 256-byte
// table (two permutes of 128 bytes, the index's top bit choosing), then the
// four channels interleaved into pixels. Returns how many it did.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) std::size_t gifIndexesToRgbaVbmi(
    const std::uint8_t* indexes, std::size_t count, const std::array<std::array<std::uint8_t, 256>, 4>& channels,
    std::uint8_t* rgba) {
  __m512i table[4][4];
  for (int c = 0; c < 4; ++c)
    for (int part = 0; part < 4; ++part) table[c][part] = _mm512_load_si512(channels[c].data() + 64 * part);
  // 128-bit lanes of two registers, in the order of the pixels they hold.
  const __m512i lowLanes = _mm512_set_epi64(11, 10, 3, 2, 9, 8, 1, 0);
  const __m512i highLanes = _mm512_set_epi64(15, 14, 7, 6, 13, 12, 5, 4);
  const __m512i lowHalves = _mm512_set_epi64(11, 10, 9, 8, 3, 2, 1, 0);
  const __m512i highHalves = _mm512_set_epi64(15, 14, 13, 12, 7, 6, 5, 4);
  std::size_t x = 0;
  for (; x + 64 <= count; x += 64) {
    const __m512i index = _mm512_loadu_si512(indexes + x);
    const __mmask64 upper = _mm512_movepi8_mask(index);
    __m512i channel[4];
    for (int c = 0; c < 4; ++c)
      channel[c] = _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(table[c][0], index, table[c][1]),
                                          _mm512_permutex2var_epi8(table[c][2], index, table[c][3]));
    const __m512i rg0 = _mm512_unpacklo_epi8(channel[0], channel[1]),
                  rg1 = _mm512_unpackhi_epi8(channel[0], channel[1]);
    const __m512i ba0 = _mm512_unpacklo_epi8(channel[2], channel[3]),
                  ba1 = _mm512_unpackhi_epi8(channel[2], channel[3]);
    // Lane l of q0 holds pixels 16l to 16l + 3, of q1 the next four, and so on.
    const __m512i q0 = _mm512_unpacklo_epi16(rg0, ba0), q1 = _mm512_unpackhi_epi16(rg0, ba0);
    const __m512i q2 = _mm512_unpacklo_epi16(rg1, ba1), q3 = _mm512_unpackhi_epi16(rg1, ba1);
    const __m512i first = _mm512_permutex2var_epi64(q0, lowLanes, q1),
                  second = _mm512_permutex2var_epi64(q2, lowLanes, q3);
    const __m512i third = _mm512_permutex2var_epi64(q0, highLanes, q1),
                  fourth = _mm512_permutex2var_epi64(q2, highLanes, q3);
    std::uint8_t* out = rgba + x * 4;
    _mm512_storeu_si512(out, _mm512_permutex2var_epi64(first, lowHalves, second));
    _mm512_storeu_si512(out + 64, _mm512_permutex2var_epi64(first, highHalves, second));
    _mm512_storeu_si512(out + 128, _mm512_permutex2var_epi64(third, lowHalves, fourth));
    _mm512_storeu_si512(out + 192, _mm512_permutex2var_epi64(third, highHalves, fourth));
  }
  return x;
}
#endif

}  // namespace

gifPalette::gifPalette(const gifFrameHeader& header) {
  for (int index = 0; index < header.colourCount; ++index) {
    if (index == header.transparentIndex) continue;
    const gifColour& colour = header.colours[static_cast<std::size_t>(index)];
    const std::uint8_t pixel[4] = {colour.red, colour.green, colour.blue, 255};
    std::memcpy(&words_[static_cast<std::size_t>(index)], pixel, 4);
    for (std::size_t c = 0; c < 4; ++c) channels_[c][static_cast<std::size_t>(index)] = pixel[c];
  }
}

void gifPalette::toRgba(const std::uint8_t* indexes, std::size_t count, std::uint8_t* rgba) const {
  std::size_t x = 0;
#if TOLVO_GIF_VBMI
  if (count >= 64 && gifPermutesAvailable()) x = gifIndexesToRgbaVbmi(indexes, count, channels_, rgba);
#endif
  for (; x < count; ++x) std::memcpy(rgba + x * 4, &words_[indexes[x]], 4);
}

}  // namespace tolvo
