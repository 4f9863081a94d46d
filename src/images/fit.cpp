/*
 * Works out a size within the edge limit and resamples only when it differs, so a picture that
 * already fits passes through untouched.
 */
#include "images/fit.h"

#include <algorithm>

#include "images/catmull_rom.h"

namespace tolvo {

pixelSize fittedSize(pixelSize size, int longestEdge) {
  if (size.width <= longestEdge && size.height <= longestEdge) return size;
  const double factor = static_cast<double>(longestEdge) / std::max(size.width, size.height);
  // A 5000×2 strip at 1568 scales to a height of 0.63, which truncates to 0.
  const auto scaled = [factor](int edge) { return std::max(1, static_cast<int>(edge * factor)); };
  return {scaled(size.width), scaled(size.height)};
}

rgbaImage fitImage(rgbaImage image, int longestEdge) {
  const pixelSize size{image.width(), image.height()};
  const pixelSize fitted = fittedSize(size, longestEdge);
  if (fitted.width == size.width && fitted.height == size.height) return image;
  return resampleCatmullRom(image.view(), fitted);
}

}  // namespace tolvo
