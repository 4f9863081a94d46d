#pragma once
// Decoded pictures as the attachment code handles them: 8 bits per channel,
// in the order red, green, blue, alpha, with the colour channels
// premultiplied by alpha, so that fully transparent pixels are black.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tolvo {

// Width and height in pixels.
struct pixelSize {
  int width = 0;
  int height = 0;
};

// A rectangle given by two corners, left and top inclusive, right and bottom
// exclusive. It is empty when right ≤ left or bottom ≤ top.
struct imageRegion {
  std::int64_t left = 0, top = 0, right = 0, bottom = 0;

  bool empty() const { return right <= left || bottom <= top; }
};

// The part of `region` that lies inside a picture of `size` (possibly empty).
imageRegion intersectRegion(const imageRegion& region, pixelSize size);

// A read-only window onto rows of pixels owned by someone else.
struct rgbaView {
  const std::uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  std::size_t stride = 0;  // bytes from one row to the next

  const std::uint8_t* row(int y) const { return pixels + static_cast<std::size_t>(y) * stride; }
  // The window onto `region`, which must lie inside this one.
  rgbaView sub(const imageRegion& region) const;
};

// Uninitialised memory for pixels in any form, given back with the object;
// none when it could not be had.
class pixelBytes {
 public:
  pixelBytes() = default;
  explicit pixelBytes(std::size_t bytes);

  bool empty() const { return !memory_; }
  std::uint8_t* data() const { return memory_.get(); }

 private:
  struct releaser {
    void operator()(std::uint8_t* memory) const;
  };
  std::unique_ptr<std::uint8_t, releaser> memory_;
};

// An owned picture with packed rows (stride = width × 4).
class rgbaImage {
 public:
  rgbaImage() = default;
  // Uninitialised pixels of the given size; throws std::bad_alloc like any
  // container would when memory runs out.
  rgbaImage(int width, int height);
  // The same, but an empty image instead of an exception: for sizes that come
  // from a file and may be more than the machine can hold.
  static rgbaImage tryAllocate(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return pixels_.empty(); }
  std::size_t stride() const { return static_cast<std::size_t>(width_) * 4; }
  std::uint8_t* data() { return pixels_.data(); }
  const std::uint8_t* data() const { return pixels_.data(); }
  std::uint8_t* row(int y) { return pixels_.data() + static_cast<std::size_t>(y) * stride(); }
  const std::uint8_t* row(int y) const { return pixels_.data() + static_cast<std::size_t>(y) * stride(); }
  rgbaView view() const { return {pixels_.data(), width_, height_, stride()}; }

 private:
  rgbaImage(int width, int height, pixelBytes pixels) : width_(width), height_(height), pixels_(std::move(pixels)) {}

  int width_ = 0;
  int height_ = 0;
  pixelBytes pixels_;
};

// Whether all `count` pixels have alpha 255.
bool rgbaIsOpaque(const std::uint8_t* rgba, std::size_t count);

// Turns `count` pixels of straight-alpha RGBA into premultiplied RGBA in
// place, rounding to the nearest value.
void premultiplyAlpha(std::uint8_t* rgba, std::size_t count);

}  // namespace tolvo
