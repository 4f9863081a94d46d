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
// the scanlines are unfiltered a band at a time, turned into premultiplied
// RGBA and announced while the consumer works on them. Interlaced pictures
// are announced whole once their seven passes are in place.
std::unique_ptr<imageDecoder> makePngPixelDecoder(std::span<const std::uint8_t> file, const pngLayout& layout);

// How many tasks unfilter the rows of a picture that is not interlaced and
// has at least eight bits a pixel, each a strip of the width (the last also
// making the RGBA rows): by default one fewer than the processors the
// process may use, up to four, and no strip narrower than 128 pixels.
// Tests choose (0: by the processors again).
void choosePngStrips(int strips);

}  // namespace tolvo
