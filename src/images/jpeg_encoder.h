#pragma once
// Encoding pictures as baseline JPEG, a row at a time as they come.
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
  friend class jpegRows;
  struct releaser {
    void operator()(std::uint8_t* data) const;
  };
  std::unique_ptr<std::uint8_t, releaser> data_;
  std::size_t size_ = 0;
};

// A JPEG of a picture whose rows come one after the other, top to bottom:
// the colour channels of premultiplied RGBA (so transparent parts come out
// black; alpha itself is dropped), at `quality` (1..100) with 4:2:0 chroma
// subsampling, encoded as they come with a few rows held. The bytes are
// those of TurboJPEG's whole-picture encoding at the same settings.
class jpegRows {
 public:
  jpegRows(pixelSize size, int quality);
  ~jpegRows();
  jpegRows(const jpegRows&) = delete;
  jpegRows& operator=(const jpegRows&) = delete;

  // The next row, read where it is: the width's RGBA.
  void addRow(const std::uint8_t* rgba);
  // The file, once every row is in; the error carries the library's reason.
  Result<jpegBytes> finish();

  struct encoder;

 private:
  std::unique_ptr<encoder> encoder_;
};

// The whole of `image`, through jpegRows.
Result<jpegBytes> encodeJpeg(rgbaView image, int quality);

}  // namespace tolvo
