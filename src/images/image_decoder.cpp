#include "images/image_decoder.h"

#include <string>

#include "images/image_format.h"

namespace tolvo {

Status checkPictureSize(pixelSize size) {
  if (size.width <= 0 || size.height <= 0) return fail("the picture has no size");
  if (static_cast<std::int64_t>(size.width) * size.height > maxDecodedPixels)
    return fail("the picture has more pixels than " + std::to_string(maxDecodedPixels));
  return {};
}

Status wholePictureDecoder::decode(const imageRegion& region, rowSink& sink) {
  if (Status fits = checkPictureSize(size()); !fits) return fits;
  rgbaImage canvas = rgbaImage::tryAllocate(size().width, size().height);
  if (canvas.empty()) return fail("not enough memory for the picture");
  if (Status decoded = decodeWhole(canvas); !decoded) return decoded;
  putRegionRows(canvas.view(), region, 0, canvas.height(), sink);
  return {};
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
