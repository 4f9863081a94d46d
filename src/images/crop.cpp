/*
 * Copies the region row by row, because its rows lie a whole source row apart in memory.
 */
#include "images/crop.h"

#include <cstring>

namespace tolvo {

rgbaImage cropImage(const rgbaImage& image, const imageRegion& region) {
  const rgbaView part = image.view().sub(region);
  rgbaImage copy(part.width, part.height);
  for (int y = 0; y < part.height; ++y) std::memcpy(copy.row(y), part.row(y), copy.stride());
  return copy;
}

}  // namespace tolvo
