#pragma once
// One interface over the PNG, JPEG, GIF and WebP decoders.
#include <cstdint>
#include <memory>
#include <span>

#include "images/rgba_image.h"
#include "images/row_progress.h"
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
//
// Decoding is split between two tasks: `decode` runs on one and fills the
// canvas; `rows()` is read on another (the consumer, usually the scaler),
// which learns there which rows are final and works on them meanwhile, so
// that the two cores share the work. Without a second task, call `decode`
// and then `rows().awaitRows(height)` on the same one.
class imageDecoder {
 public:
  virtual ~imageDecoder() = default;

  // The size of the picture produced: premultiplied RGBA.
  virtual pixelSize size() const = 0;

  // Bytes the decoder uses as its workspace past the canvas's last row;
  // the canvas passed to `decode` must have them (rgbaImage::tryAllocate).
  virtual std::size_t scratchBytes() const { return 0; }

  // Decodes into `canvas`, of `size()`, refusing sizes that
  // `checkPictureSize` refuses before allocating anything of its own. On
  // failure the error carries the
  // library's reason and the rows feed reports the failure. A damaged or
  // truncated file is a failure, never a partly filled canvas passed off as
  // the picture.
  virtual Status decode(rgbaImage& canvas) = 0;

  // The consumer's side; a row is complete only once reported here.
  virtual rowFeed& rows() = 0;
};

// A decoder whose library delivers the whole picture at once: its rows
// become final together when `decodeWhole` succeeds.
class wholePictureDecoder : public imageDecoder {
 public:
  Status decode(rgbaImage& canvas) final;
  rowFeed& rows() final { return progress_; }

 protected:
  virtual Status decodeWhole(rgbaImage& canvas) = 0;

 private:
  rowProgress progress_;
};

// Recognises the format from the first bytes and reads the header; fails for
// unknown content and for headers the format's library rejects.
Result<std::unique_ptr<imageDecoder>> openImageDecoder(std::span<const std::uint8_t> file);

// Format-specific openers behind `openImageDecoder`.
Result<std::unique_ptr<imageDecoder>> openPngDecoder(std::span<const std::uint8_t> file);
Result<std::unique_ptr<imageDecoder>> openJpegDecoder(std::span<const std::uint8_t> file);
Result<std::unique_ptr<imageDecoder>> openGifDecoder(std::span<const std::uint8_t> file);
Result<std::unique_ptr<imageDecoder>> openWebpDecoder(std::span<const std::uint8_t> file);

}  // namespace tolvo
