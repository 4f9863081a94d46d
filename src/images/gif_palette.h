#pragma once
// A GIF frame's colour indexes turned into premultiplied RGBA: one table
// word per index, or with AVX-512's byte permutes (VBMI) sixty-four indexes
// at a time, to the same bytes.
#include <array>
#include <cstddef>
#include <cstdint>

#include "images/gif_blocks.h"

namespace tolvo {

class gifPalette {
 public:
  gifPalette() = default;
  // The frame's colour table, its transparent index and indexes past the
  // table (shown as transparent, as browsers do, rather than read out of
  // bounds) black and transparent.
  explicit gifPalette(const gifFrameHeader& header);

  // `count` indexes to `count` pixels.
  void toRgba(const std::uint8_t* indexes, std::size_t count, std::uint8_t* rgba) const;

 private:
  std::array<std::uint32_t, 256> words_{};
  // Each channel of the words on its own, for the byte permutes.
  alignas(64) std::array<std::array<std::uint8_t, 256>, 4> channels_{};
};

}  // namespace tolvo
