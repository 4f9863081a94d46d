#pragma once
// The blocks of a GIF file in front of its first frame's pixels: the logical
// screen, the colour tables, the graphic control extension's transparent
// colour and the frame's descriptor; and the frame's data sub-blocks.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "util/result.h"

namespace tolvo {

struct gifColour {
  std::uint8_t red = 0, green = 0, blue = 0;
};

// What a GIF says about its first frame before the frame's LZW data.
struct gifFrameHeader {
  int screenWidth = 0, screenHeight = 0;
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  // The frame's own colour table, or the global one; none when
  // `colourCount` is 0.
  std::array<gifColour, 256> colours{};
  int colourCount = 0;
  // From the last graphic control extension before the frame; -1 for none.
  int transparentIndex = -1;
  int minimumCodeSize = 0;    // 0 to 8: what decoders accept
  std::size_t dataStart = 0;  // the offset of the frame's first data sub-block
};

// Reads the signature, the screen descriptor and the records up to the first
// frame's descriptor and minimum code size. Fails on anything cut short, a
// record of unknown kind, a code size above 8 and a file that ends (with its
// trailer) before a frame.
Result<gifFrameHeader> readGifFrameHeader(std::span<const std::uint8_t> file);

// The payload of a frame's data sub-blocks, joined.
struct gifFrameData {
  std::vector<std::uint8_t> bytes;
  // Whether the zero-length block that ends the data was reached; when not,
  // the file ended inside a block (whose partial payload is left out) or
  // before the next one.
  bool terminated = false;
};

// Joins the data sub-blocks from `start` on. The vector has room reserved
// for `reservedAfter` more bytes, so that padding them costs no copy.
gifFrameData joinGifFrameData(std::span<const std::uint8_t> file, std::size_t start, std::size_t reservedAfter);

}  // namespace tolvo
