#pragma once
// The first frame of a GIF as giflib decodes it, composited as the program
// does (the frame's rectangle cut at the logical screen, premultiplied RGBA,
// transparency from the graphic control extension): the reference the
// program's own decoder is checked against, by the tests and the fuzzer.
#include <cstdint>
#include <span>

#include "images/rgba_image.h"
#include "util/result.h"

namespace tolvo::test {

// Fails where giflib fails, and where the program refuses the frame's size.
Result<rgbaImage> giflibFirstFrame(std::span<const std::uint8_t> file);

}  // namespace tolvo::test
