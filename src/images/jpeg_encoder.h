#pragma once
// Encoding pictures as baseline JPEG.
#include <cstdint>
#include <memory>
#include <span>

#include "images/rgba_image.h"
#include "util/result.h"

namespace tolvo {

// An encoded JPEG in memory.
class jpegBytes {
 public:
  std::span<const std::uint8_t> bytes() const { return {data_.get(), size_}; }
  std::size_t size() const { return size_; }

 private:
  friend Result<jpegBytes> encodeJpeg(rgbaView image, int quality);
  struct releaser {
    void operator()(std::uint8_t* data) const;
  };
  std::unique_ptr<std::uint8_t, releaser> data_;
  std::size_t size_ = 0;
};

// Encodes the colour channels of `image` (premultiplied, so transparent
// parts come out black; alpha itself is dropped) at `quality` (1..100)
// with 4:2:0 chroma subsampling. The error carries the library's reason.
Result<jpegBytes> encodeJpeg(rgbaView image, int quality);

}  // namespace tolvo
