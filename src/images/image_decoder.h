#pragma once
// One interface over the PNG, JPEG, GIF and WebP decoders.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "images/rgba_image.h"
#include "images/row_sink.h"
#include "util/result.h"

namespace tolvo {

// Pictures with more pixels than this are refused: a file of a few
// kilobytes can claim a picture of gigabytes, and decoding it would take the
// memory and the time of the whole machine.
inline constexpr std::int64_t maxDecodedPixels = 100'000'000;

// Whether a picture of the size a header claims may be decoded: both edges
// positive and at most `maxDecodedPixels` pixels. Checked before anything
// whose size grows with the picture is allocated.
Status checkPictureSize(pixelSize size);

// A decoder that has read a file's header. The file's bytes must outlive it.
class imageDecoder {
 public:
  virtual ~imageDecoder() = default;

  // The size of the picture produced: premultiplied RGBA.
  virtual pixelSize size() const = 0;

  // Whether the decoder will give its picture at 1/`factor` (2, 4 or 8) of
  // its size, each edge rounded up (`reducedSize`), where its format makes
  // that cheaper than decoding it whole; when it will, `size` and the
  // regions of `decode` are from then on those of the smaller picture. Its
  // pixels are near those of the whole picture shrunk, not the same.
  virtual bool reduceBy(int factor);

  // Decodes the picture and puts the rows of `region` (inside the picture,
  // not empty) into `sink` as they become final, refusing sizes that
  // `checkPictureSize` refuses before allocating anything of its own. A
  // damaged or truncated file is a failure, carrying the library's reason,
  // also after rows went to the sink: the caller drops them, never passing
  // a partly decoded picture off as the picture.
  virtual Status decode(const imageRegion& region, rowSink& sink) = 0;

  // The rows in the sink may still be in the decoder's own form (a PNG's
  // samples, a GIF's colour indexes), so that turning them into RGBA falls
  // to the task that takes them rather than the one decoding: the bytes a
  // row of `region` takes there, and its premultiplied RGBA of the region's
  // width, which is `row` itself when it is that already, else `rgba`
  // (room for the region's width) filled. Both may be called on another
  // task while `decode` runs, for rows the sink reported done.
  virtual std::size_t rowBytes(const imageRegion& region) const;
  virtual const std::uint8_t* finishRow(const imageRegion& region, const std::uint8_t* row, std::uint8_t* rgba) const;
};

// Takes each row of a region, premultiplied RGBA of the region's width.
using rgbaRowTaker = std::function<void(const std::uint8_t* rgba)>;

// Decodes `region` and hands its rows to `take` in order: on a task of its
// own when `secondTask` is set and one can be had, so that turning them
// into RGBA and what `take` does overlap the decoding, else on the decoding
// task as each is done. Only a few rows are held at a time. Fails as
// decoding fails, or when the decoder left rows out; the rows taken until
// then are to be dropped.
Status decodeRows(imageDecoder& decoder, const imageRegion& region, const rgbaRowTaker& take, bool secondTask);

// The region of the picture as a picture of its own.
Result<rgbaImage> decodeRegion(imageDecoder& decoder, const imageRegion& region);

// Recognises the format from the first bytes and reads the header; fails for
// unknown content and for headers the format's library rejects.
Result<std::unique_ptr<imageDecoder>> openImageDecoder(std::span<const std::uint8_t> file);

// Format-specific openers behind `openImageDecoder`.
Result<std::unique_ptr<imageDecoder>> openPngDecoder(std::span<const std::uint8_t> file);
Result<std::unique_ptr<imageDecoder>> openJpegDecoder(std::span<const std::uint8_t> file);
Result<std::unique_ptr<imageDecoder>> openGifDecoder(std::span<const std::uint8_t> file);
Result<std::unique_ptr<imageDecoder>> openWebpDecoder(std::span<const std::uint8_t> file);

}  // namespace tolvo
