#pragma once
// The fast road for the PNGs screenshots are made of.
#include <memory>
#include <span>

#include "images/image_decoder.h"

namespace tolvo {

// A decoder for non-interlaced 8-bit RGB or RGBA PNGs without a tRNS chunk,
// whose header and leading chunks the caller has already checked. The
// decoding task only inflates the image data; undoing the row filters and
// converting to premultiplied RGBA happen on the consumer's task, so that
// the two halves run on two cores.
std::unique_ptr<imageDecoder> makePngTruecolourDecoder(std::span<const std::uint8_t> file, pixelSize size, bool alpha);

}  // namespace tolvo
