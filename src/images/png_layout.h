#pragma once
// How a PNG stores its pixels, and turning its unfiltered scanlines into
// RGBA.
#include <array>
#include <cstddef>
#include <cstdint>

#include "images/rgba_image.h"

namespace tolvo {

enum class pngColourType { grey = 0, truecolour = 2, palette = 3, greyAlpha = 4, truecolourAlpha = 6 };

struct pngLayout {
  pixelSize size;
  pngColourType colourType = pngColourType::truecolourAlpha;
  int bitDepth = 8;  // bits per sample: 1, 2, 4, 8 or 16
  bool interlaced = false;
  // The tRNS colour of grey and truecolour pictures at the file's depth
  // (grey in the first): pixels of exactly that colour are transparent.
  bool colourKey = false;
  std::array<std::uint16_t, 3> key{};
  // Palette pictures: each index's straight RGBA (the tRNS chunk's alpha,
  // opaque past it; indexes past the palette are opaque black). Grey
  // pictures of at most 8 bits: each sample value's, made by
  // finishGreyColours.
  std::array<std::array<std::uint8_t, 4>, 256> colours{};
};

// Whether the header's colour type and depth go together.
bool validPngDepth(pngColourType type, int bitDepth);

// Fills `colours` of a grey layout of at most 8 bits: samples scaled to 8
// bits (×255, ×85, ×17 or ×1), transparent where they equal the key.
void finishGreyColours(pngLayout& layout);

// Bytes of an unfiltered scanline of `width` pixels (rows of fewer than
// eight bits a pixel end on a whole byte).
std::size_t pngScanlineBytes(const pngLayout& layout, int width);

// The bytes a filter looks back to: those of one pixel, at least one.
int pngFilterUnit(const pngLayout& layout);

// Whether any pixel may be less than opaque: with an alpha channel, a
// colour key or a palette colour that is.
bool pngMayBeTranslucent(const pngLayout& layout);

// Straight RGBA of the `width` pixels of an unfiltered scanline from its
// pixel `first` on; the scanline has scanlineSlack readable bytes past its
// end. Sixteen-bit samples keep their high byte.
void pngScanlineToRgba(const pngLayout& layout, const std::uint8_t* scanline, int first, int width, std::uint8_t* rgba);

}  // namespace tolvo
