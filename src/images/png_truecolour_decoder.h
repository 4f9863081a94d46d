#pragma once
// The fast road for the PNGs screenshots are made of.
#include <memory>
#include <span>

#include "images/image_decoder.h"

namespace tolvo {

// A decoder for non-interlaced 8-bit RGB or RGBA PNGs without a tRNS chunk,
// whose header and leading chunks the caller has already checked. The image
// data is inflated in one call into the canvas's memory, then the rows are
// unfiltered and announced one by one while the consumer works on them.
std::unique_ptr<imageDecoder> makePngTruecolourDecoder(std::span<const std::uint8_t> file, pixelSize size, bool alpha);

}  // namespace tolvo
