#pragma once
// The road every PNG takes once its header and the chunks before the image
// data have been read and checked.
#include <memory>
#include <span>

#include "images/image_decoder.h"
#include "images/png_layout.h"

namespace tolvo {

// A decoder for a PNG of `layout`, whose header and leading chunks the
// caller has already checked. The image data is inflated in one call, then
// the scanlines are unfiltered a band at a time and turned into
// premultiplied RGBA, row after row, for the sink. Interlaced pictures are
// put together whole first, their seven passes landing all over them.
std::unique_ptr<imageDecoder> makePngPixelDecoder(std::span<const std::uint8_t> file, const pngLayout& layout);

}  // namespace tolvo
