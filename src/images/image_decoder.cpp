#include "images/image_decoder.h"

#include "images/image_format.h"

namespace tolvo {

Status wholePictureDecoder::decode(rgbaImage& canvas) {
  Status status = decodeWhole(canvas);
  if (status) progress_.publish(canvas.height());
  else progress_.abandon();
  return status;
}

namespace {

Result<std::unique_ptr<imageDecoder>> openForFormat(std::span<const std::uint8_t> file) {
  switch (sniffImageFormat(file)) {
    case imageFormat::png: return openPngDecoder(file);
    case imageFormat::jpeg: return openJpegDecoder(file);
    case imageFormat::gif: return openGifDecoder(file);
    case imageFormat::webp: return openWebpDecoder(file);
    case imageFormat::unknown: break;
  }
  return fail("unknown image format");
}

}  // namespace

Result<std::unique_ptr<imageDecoder>> openImageDecoder(std::span<const std::uint8_t> file) {
  auto decoder = openForFormat(file);
  // Some libraries accept a header cut short before the picture's size.
  if (decoder && ((*decoder)->size().width <= 0 || (*decoder)->size().height <= 0))
    return fail("the header gives no picture size");
  return decoder;
}

}  // namespace tolvo
