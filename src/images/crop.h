#pragma once
// Cutting a rectangle out of a picture.
#include "images/rgba_image.h"

namespace tolvo {

// A new picture holding exactly the pixels of `region`, which must lie
// inside `image` and not be empty; its origin is the region's top-left.
rgbaImage cropImage(const rgbaImage& image, const imageRegion& region);

}  // namespace tolvo
