/*
 * Turns unfiltered PNG scanlines of each colour type and depth into eight-bit RGBA, and answers
 * what the decoder needs to know about a layout: its scanline length, filter unit and possible
 * translucency. Grey of up to eight bits shares the palette's path, so finishGreyColours must have
 * filled the colour table before such rows are converted. Opaque eight-bit RGB takes vector loops
 * picked at run time, with a plain loop for the pixels left over.
 */
#include "images/png_layout.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "images/vector_level.h"

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
// The wide loops carry their own target attributes, so the rest of the file needs no special
// processor.
#define TOLVO_LAYOUT_WIDE 1
#include <immintrin.h>
#else
#define TOLVO_LAYOUT_WIDE 0
#endif

namespace tolvo {
namespace {

int channelsOf(pngColourType type) {
  switch (type) {
    case pngColourType::grey:
    case pngColourType::palette: return 1;
    case pngColourType::greyAlpha: return 2;
    case pngColourType::truecolour: return 3;
    case pngColourType::truecolourAlpha: return 4;
  }
  // Reached by a value outside the enumeration, since the type may be cast straight from a header
  // byte.
  return 0;
}

// Samples of sixteen bits are big-endian, and smaller ones are packed from the high bits down. At
// depth 2, index 5 starts at bit 10: byte 1 is shifted right by 8 - 2 - 2 = 4 and masked with 3.
std::uint16_t sampleAt(const std::uint8_t* bytes, int bitDepth, std::size_t index) {
  if (bitDepth == 16) return static_cast<std::uint16_t>(bytes[index * 2] << 8 | bytes[index * 2 + 1]);
  if (bitDepth == 8) return bytes[index];
  const std::size_t bit = index * static_cast<std::size_t>(bitDepth);
  return static_cast<std::uint16_t>((bytes[bit / 8] >> (8 - bitDepth - bit % 8)) & ((1 << bitDepth) - 1));
}

void setPixel(std::uint8_t* out, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  out[0] = r;
  out[1] = g;
  out[2] = b;
  out[3] = a;
}

// Opaque RGB to RGBA, the plain way; returns nothing, does them all.
void widenRgbPlain(const std::uint8_t* rgb, std::size_t pixels, std::uint8_t* rgba) {
  for (std::size_t x = 0; x < pixels; ++x) setPixel(rgba + x * 4, rgb[x * 3], rgb[x * 3 + 1], rgb[x * 3 + 2], 255);
}

#if TOLVO_LAYOUT_WIDE
// Each 128-bit lane turns twelve bytes (four pixels) into sixteen.
__attribute__((target("avx2"))) std::size_t widenRgbAvx2(const std::uint8_t* rgb, std::size_t pixels,
                                                         std::uint8_t* rgba) {
  // The shuffle works within each 128-bit lane, so every lane is loaded with its own twelve bytes.
  // An index of -1 yields zero, leaving the alpha byte free for the OR with `opaque`.
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4, 5,
                                          -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xff000000u));
  std::size_t x = 0;
  // Eight pixels use 24 bytes, but the second load ends at byte 28, so four bytes past the last
  // pixel must be readable.
  for (; x + 8 <= pixels; x += 8) {
    const std::uint8_t* in = rgb + x * 3;
    const __m256i twelve =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12)), 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgba + x * 4),
                        _mm256_or_si256(_mm256_shuffle_epi8(twelve, spread), opaque));
  }
  // The count done is a multiple of eight; the caller widens the rest.
  return x;
}

// The same shuffle over four lanes, sixteen pixels a step. The last load starts at byte 36 and
// ends at 52, again four bytes past the 48 used.
__attribute__((target("avx512f,avx512bw"))) std::size_t widenRgbAvx512(const std::uint8_t* rgb, std::size_t pixels,
                                                                       std::uint8_t* rgba) {
  static constexpr std::int8_t lanes[64] = {
      0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
      0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1};
  const __m512i spread = _mm512_loadu_si512(lanes);
  const __m512i opaque = _mm512_set1_epi32(static_cast<int>(0xff000000u));
  std::size_t x = 0;
  for (; x + 16 <= pixels; x += 16) {
    const std::uint8_t* in = rgb + x * 3;
    const auto lane = [in](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12 * k)); };
    __m512i twelve = _mm512_castsi128_si512(lane(0));
    twelve = _mm512_inserti32x4(twelve, lane(1), 1);
    twelve = _mm512_inserti32x4(twelve, lane(2), 2);
    twelve = _mm512_inserti32x4(twelve, lane(3), 3);
    _mm512_storeu_si512(rgba + x * 4, _mm512_or_si512(_mm512_shuffle_epi8(twelve, spread), opaque));
  }
  return x;
}
#endif

void widenRgb(const std::uint8_t* rgb, std::size_t pixels, std::uint8_t* rgba) {
  std::size_t done = 0;
#if TOLVO_LAYOUT_WIDE
  const vectorLevel level = vectorLevelInUse();
  if (level >= vectorLevel::avx512) done = widenRgbAvx512(rgb, pixels, rgba);
  else if (level >= vectorLevel::avx2) done = widenRgbAvx2(rgb, pixels, rgba);
#endif
  // With 21 pixels either vector loop does 16, leaving 5 that start at byte 48 of the input and
  // byte 64 of the output.
  widenRgbPlain(rgb + done * 3, pixels - done, rgba + done * 4);
}

// Each byte an index into the layout's colours: on little-endian
// processors eight indexes read at once and two colours stored at once.
void colourEightBitIndexes(const pngLayout& layout, const std::uint8_t* indexes, std::size_t pixels,
                           std::uint8_t* rgba) {
  // The mask picks out the lowest index, as the caller's shifted value still carries the later
  // ones above it.
  const auto colour = [&](std::uint64_t index) {
    std::uint32_t value;
    std::memcpy(&value, layout.colours[index & 0xff].data(), 4);
    return std::uint64_t{value};
  };
  std::size_t x = 0;
  for (; std::endian::native == std::endian::little && x + 8 <= pixels; x += 8) {
    std::uint64_t eight;
    std::memcpy(&eight, indexes + x, 8);
    // Each round takes two indexes off the low end: pair 1 handles pixels x + 2 and x + 3 and
    // writes at byte 8 of this group's output.
    for (int pair = 0; pair < 4; ++pair, eight >>= 16) {
      // The first index's colour in the low half, the first in memory.
      const std::uint64_t both = colour(eight) | colour(eight >> 8) << 32;
      std::memcpy(rgba + (x + static_cast<std::size_t>(pair) * 2) * 4, &both, 8);
    }
  }
  // The last few pixels, or the whole row on a big-endian processor.
  for (; x < pixels; ++x) std::memcpy(rgba + x * 4, layout.colours[indexes[x]].data(), 4);
}

}  // namespace

bool validPngDepth(pngColourType type, int bitDepth) {
  switch (type) {
    case pngColourType::grey: return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
    case pngColourType::palette: return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
    case pngColourType::truecolour:
    case pngColourType::greyAlpha:
    case pngColourType::truecolourAlpha: return bitDepth == 8 || bitDepth == 16;
  }
  return false;
}

// Needs the depth, at most 8, and the colour key set beforehand. Levels are spread evenly over 0
// to 255: at depth 4 the scale is 255 / 15 = 17, so sample 10 becomes 170.
void finishGreyColours(pngLayout& layout) {
  const int values = 1 << layout.bitDepth;
  const int scale = 255 / (values - 1);
  for (int v = 0; v < values; ++v) {
    const auto grey = static_cast<std::uint8_t>(v * scale);
    // The key is compared with the raw sample, before scaling.
    const bool transparent = layout.colourKey && layout.key[0] == v;
    layout.colours[static_cast<std::size_t>(v)] = {grey, grey, grey, static_cast<std::uint8_t>(transparent ? 0 : 255)};
  }
}

std::size_t pngScanlineBytes(const pngLayout& layout, int width) {
  const std::size_t bits = static_cast<std::size_t>(width) * channelsOf(layout.colourType) * layout.bitDepth;
  // Rounds up to whole bytes, as a row's last byte may be partly used: ten pixels of one bit take
  // two bytes.
  return (bits + 7) / 8;
}

// Pixels smaller than a byte count as one, since filters work on bytes. Truecolour of sixteen bits
// gives 48 / 8 = 6. For valid layouts the results are the units unfilterScanlines accepts.
int pngFilterUnit(const pngLayout& layout) {
  const int bits = channelsOf(layout.colourType) * layout.bitDepth;
  return bits < 8 ? 1 : bits / 8;
}

// Judges by the layout alone, without looking at pixels: a colour key or one translucent table
// entry is enough, even if no pixel uses it.
bool pngMayBeTranslucent(const pngLayout& layout) {
  switch (layout.colourType) {
    case pngColourType::greyAlpha:
    case pngColourType::truecolourAlpha: return true;
    case pngColourType::palette:
      return std::any_of(layout.colours.begin(), layout.colours.end(),
                         [](const std::array<std::uint8_t, 4>& colour) { return colour[3] != 255; });
    case pngColourType::grey:
    case pngColourType::truecolour: return layout.colourKey;
  }
  return true;
}

// Writes `width` pixels from pixel `first` of the scanline to the start of `rgba`.
void pngScanlineToRgba(const pngLayout& layout, const std::uint8_t* scanline, int first, int width,
                       std::uint8_t* rgba) {
  const auto pixels = static_cast<std::size_t>(width);
  // Pixels of whole bytes begin at a byte; smaller ones are found by index.
  std::size_t skipped = static_cast<std::size_t>(first);
  if (layout.bitDepth >= 8) {
    // For whole-byte pixels the filter unit is the pixel's size: starting at pixel 3 of
    // sixteen-bit truecolour skips 18 bytes.
    scanline += skipped * static_cast<std::size_t>(pngFilterUnit(layout));
    skipped = 0;
  }
  const bool deep = layout.bitDepth == 16;
  // The high byte of sample i of a sixteen-bit scanline, else the byte.
  const auto byteAt = [&](std::size_t i) { return scanline[deep ? i * 2 : i]; };
  switch (layout.colourType) {
    case pngColourType::truecolourAlpha:
      if (!deep) {
        std::memcpy(rgba, scanline, pixels * 4);
        return;
      }
      for (std::size_t x = 0; x < pixels; ++x)
        setPixel(rgba + x * 4, byteAt(x * 4), byteAt(x * 4 + 1), byteAt(x * 4 + 2), byteAt(x * 4 + 3));
      return;
    case pngColourType::truecolour:
      if (!deep && !layout.colourKey) {
        widenRgb(scanline, pixels, rgba);
        return;
      }
      for (std::size_t x = 0; x < pixels; ++x) {
        // The key is matched at full depth, before the low bytes are dropped: 0x1200 and 0x1234
        // both come out as 0x12, yet they are different samples to the key.
        const bool keyed = layout.colourKey && sampleAt(scanline, layout.bitDepth, x * 3) == layout.key[0] &&
                           sampleAt(scanline, layout.bitDepth, x * 3 + 1) == layout.key[1] &&
                           sampleAt(scanline, layout.bitDepth, x * 3 + 2) == layout.key[2];
        setPixel(rgba + x * 4, byteAt(x * 3), byteAt(x * 3 + 1), byteAt(x * 3 + 2), keyed ? 0 : 255);
      }
      return;
    case pngColourType::greyAlpha:
      for (std::size_t x = 0; x < pixels; ++x) {
        const std::uint8_t grey = byteAt(x * 2);
        setPixel(rgba + x * 4, grey, grey, grey, byteAt(x * 2 + 1));
      }
      return;
    case pngColourType::grey:
      // Sixteen-bit grey has no colour table, so its key is tested pixel by pixel.
      if (deep) {
        for (std::size_t x = 0; x < pixels; ++x) {
          const bool keyed = layout.colourKey && sampleAt(scanline, 16, x) == layout.key[0];
          const std::uint8_t grey = byteAt(x);
          setPixel(rgba + x * 4, grey, grey, grey, keyed ? 0 : 255);
        }
        return;
      }
      // Smaller grey samples are indexes into the table that finishGreyColours made, with the key
      // already in its alpha.
      [[fallthrough]];
    case pngColourType::palette:
      if (layout.bitDepth == 8) {
        colourEightBitIndexes(layout, scanline, pixels, rgba);
        return;
      }
      // Pixels here may begin inside a byte, so `first` is added to the index instead of moving
      // the pointer.
      for (std::size_t x = 0; x < pixels; ++x)
        std::memcpy(rgba + x * 4, layout.colours[sampleAt(scanline, layout.bitDepth, skipped + x)].data(), 4);
      return;
  }
}

}  // namespace tolvo
