#pragma once
// The road every PNG takes once its header and the chunks before the image
// data have been read and checked.
#include <memory>
#include <span>

#include "images/image_decoder.h"
#include "images/png_layout.h"

namespace tolvo {

// A decoder for a PNG of `layout`, whose header and leading chunks the
// caller has already checked. The image data is inflated and unfiltered a
// band of scanlines at a time, holding only a window of it, and the
// scanlines go to the sink as they are done: turned into premultiplied
// RGBA there for colour tables (palette, grey of at most 8 bits) in regions
// up to 2048 pixels wide, else by finishRow on the task that takes them.
// Interlaced pictures are inflated and put together
// whole first, their seven passes landing all over them.
std::unique_ptr<imageDecoder> makePngPixelDecoder(std::span<const std::uint8_t> file, const pngLayout& layout);

}  // namespace tolvo
