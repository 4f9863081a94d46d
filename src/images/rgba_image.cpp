#include "images/rgba_image.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/pixel_memory.h"

namespace tolvo {

imageRegion intersectRegion(const imageRegion& region, pixelSize size) {
  return {std::max<std::int64_t>(region.left, 0), std::max<std::int64_t>(region.top, 0),
          std::min<std::int64_t>(region.right, size.width), std::min<std::int64_t>(region.bottom, size.height)};
}

rgbaView rgbaView::sub(const imageRegion& region) const {
  const auto left = static_cast<std::size_t>(region.left);
  return {row(static_cast<int>(region.top)) + left * 4, static_cast<int>(region.right - region.left),
          static_cast<int>(region.bottom - region.top), stride};
}

namespace {
std::size_t byteCount(int width, int height) {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
}
}  // namespace

pixelBytes::pixelBytes(std::size_t bytes) : memory_(allocatePixelMemory(bytes)) {}

void pixelBytes::releaser::operator()(std::uint8_t* memory) const { releasePixelMemory(memory); }

// Uninitialised on purpose: every decoder and the scaler write each pixel,
// so zero-filling megabytes first would only cost time.
rgbaImage::rgbaImage(int width, int height) : rgbaImage(tryAllocate(width, height)) {
  if (pixels_.empty()) throw std::bad_alloc();
}

rgbaImage rgbaImage::tryAllocate(int width, int height) {
  pixelBytes pixels(byteCount(width, height));
  if (pixels.empty()) return {};
  return {width, height, std::move(pixels)};
}

bool rgbaIsOpaque(const std::uint8_t* rgba, std::size_t count) {
  // Whole pixels at a time: the alpha byte sits in the same place of each.
  static constexpr std::uint8_t alphaBytes[4] = {0, 0, 0, 255};
  std::uint32_t alphaMask;
  std::memcpy(&alphaMask, alphaBytes, 4);
  std::uint32_t all = alphaMask;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t pixel;
    std::memcpy(&pixel, rgba + i * 4, 4);
    all &= pixel;
  }
  return (all & alphaMask) == alphaMask;
}

void premultiplyAlpha(std::uint8_t* rgba, std::size_t count) {
  if (rgbaIsOpaque(rgba, count)) return;
  for (std::size_t i = 0; i < count; ++i, rgba += 4) {
    const unsigned alpha = rgba[3];
    for (int c = 0; c < 3; ++c) {
      // c·a/255 rounded to nearest, without a division.
      const unsigned product = rgba[c] * alpha + 128;
      rgba[c] = static_cast<std::uint8_t>((product + (product >> 8)) >> 8);
    }
  }
}

}  // namespace tolvo
