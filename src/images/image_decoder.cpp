#include "images/image_decoder.h"

#include <cstring>
#include <string>

#include "images/image_format.h"
#include "images/row_handoff.h"

namespace tolvo {

Status checkPictureSize(pixelSize size) {
  if (size.width <= 0 || size.height <= 0) return fail("the picture has no size");
  if (static_cast<std::int64_t>(size.width) * size.height > maxDecodedPixels)
    return fail("the picture has more pixels than " + std::to_string(maxDecodedPixels));
  return {};
}

std::size_t imageDecoder::rowBytes(const imageRegion& region) const {
  return static_cast<std::size_t>(region.right - region.left) * 4;
}

const std::uint8_t* imageDecoder::finishRow(const imageRegion&, const std::uint8_t* row, std::uint8_t*) const {
  return row;
}

Result<rgbaImage> decodeRegion(imageDecoder& decoder, const imageRegion& region) {
  const pixelSize size{static_cast<int>(region.right - region.left), static_cast<int>(region.bottom - region.top)};
  rgbaImage picture = rgbaImage::tryAllocate(size.width, size.height);
  rowHandoff handoff(size.height, decoder.rowBytes(region));
  if (picture.empty() || !handoff.allocated()) return fail("not enough memory for the picture");
  int y = 0;
  handoff.takeOnDecoderTask([&](const std::uint8_t* row) {
    std::uint8_t* out = picture.row(y++);
    const std::uint8_t* rgba = decoder.finishRow(region, row, out);
    if (rgba != out) std::memcpy(out, rgba, picture.stride());
  });
  if (Status decoded = decoder.decode(region, handoff); !decoded) return decoded.error();
  if (!handoff.complete()) return fail("the decoder left rows out");
  return picture;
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
