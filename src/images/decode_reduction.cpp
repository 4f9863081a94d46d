/*
 * Matches a decoder's power-of-two reduction to a wanted size and converts sizes and regions into
 * the reduced picture's pixels.
 */
#include "images/decode_reduction.h"

namespace tolvo {

int decodeReductionFor(pixelSize area, pixelSize target) {
  // Tried largest first: 4000×3000 for 1000×750 fails at 8, since 8000 > 4000, and gives 4.
  for (const int factor : {8, 4, 2})
    if (static_cast<std::int64_t>(target.width) * factor <= area.width &&
        static_cast<std::int64_t>(target.height) * factor <= area.height)
      return factor;
  return 1;
}

pixelSize reducedSize(pixelSize size, int factor) {
  return {(size.width + factor - 1) / factor, (size.height + factor - 1) / factor};
}

imageRegion reducedRegion(const imageRegion& area, int factor) {
  return {area.left / factor, area.top / factor, (area.right + factor - 1) / factor,
          (area.bottom + factor - 1) / factor};
}

}  // namespace tolvo
