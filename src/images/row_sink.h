#pragma once
// How a decoder hands on the rows of a picture as it finishes them, top to
// bottom, so that they are scaled or kept while the rest is decoded and no
// canvas of the whole picture is needed.
#include <cstdint>

#include "images/rgba_image.h"

namespace tolvo {

// Rows a decoder may ask room for past the last row it reported done.
inline constexpr int rowsAheadOfDone = 16;

// Where the rows of one region of a picture go.
class rowSink {
 public:
  virtual ~rowSink() = default;
  // Room for row y of the region (0 is its top row), of the bytes the
  // decoder's rows take (imageDecoder::rowBytes). Asked for in order, each
  // row once, at most rowsAheadOfDone rows past the last reported done; may
  // wait for room.
  virtual std::uint8_t* rowAt(int y) = 0;
  // Rows 0 .. rows − 1 of the region are final.
  virtual void rowsDone(int rows) = 0;
};

// Puts the rows `from` .. `to` − 1 of `picture` (numbered in the picture)
// that lie in `region`, cut to its columns, into `sink`: for decoders whose
// library fills a picture of its own.
void putRegionRows(rgbaView picture, const imageRegion& region, int from, int to, rowSink& sink);

// A sink that keeps every row: a picture of its own.
class pictureSink final : public rowSink {
 public:
  explicit pictureSink(pixelSize size) : picture_(size.width, size.height) {}

  std::uint8_t* rowAt(int y) override { return picture_.row(y); }
  void rowsDone(int) override {}
  rgbaImage take() { return std::move(picture_); }

 private:
  rgbaImage picture_;
};

}  // namespace tolvo
