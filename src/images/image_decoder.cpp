/*
 * Picks a decoder by the file's signature, then drives it: decoded rows go through a handoff to a
 * taker, which finishes them as RGBA and passes them on. Decoding into a whole image is the same
 * path with a taker that copies each row. Both allocate their buffers before decoding starts and
 * fail if they cannot.
 */
#include "images/image_decoder.h"

#include <cstring>
#include <string>

#include "images/image_format.h"
#include "images/row_handoff.h"

namespace tolvo {

Status checkPictureSize(pixelSize size) {
  if (size.width <= 0 || size.height <= 0) return fail("the picture has no size");
  // Widened before multiplying: 50000 x 50000 is 2,500,000,000, past a 32-bit int. Exactly 10000 x
  // 10000 still passes.
  if (static_cast<std::int64_t>(size.width) * size.height > maxDecodedPixels)
    return fail("the picture has more pixels than " + std::to_string(maxDecodedPixels));
  return {};
}

bool imageDecoder::reduceBy(int) { return false; }

std::size_t imageDecoder::rowBytes(const imageRegion& region) const {
  return static_cast<std::size_t>(region.right - region.left) * 4;
}

// Right only for rows already in RGBA, the form the default `rowBytes` sizes at 4 bytes a pixel.
const std::uint8_t* imageDecoder::finishRow(const imageRegion&, const std::uint8_t* row, std::uint8_t*) const {
  return row;
}

Status decodeRows(imageDecoder& decoder, const imageRegion& region, const rgbaRowTaker& take, bool secondTask) {
  rowHandoff handoff(static_cast<int>(region.bottom - region.top), decoder.rowBytes(region));
  // One scratch row serves the whole region, so `take` must copy what it wants to keep.
  const pixelBytes rgba(static_cast<std::size_t>(region.right - region.left) * 4);
  if (!handoff.allocated() || rgba.empty()) return fail("not enough memory for the picture's rows");
  rowTakerTask taker(
      handoff, [&](const std::uint8_t* row) { take(decoder.finishRow(region, row, rgba.data())); }, secondTask);
  const Status decoded = decoder.decode(region, handoff);
  // Finished on failure too, and before `complete` is asked.
  taker.finish();
  if (!decoded) return decoded;
  if (!handoff.complete()) return fail("the decoder left rows out");
  return {};
}

Result<rgbaImage> decodeRegion(imageDecoder& decoder, const imageRegion& region) {
  const pixelSize size{static_cast<int>(region.right - region.left), static_cast<int>(region.bottom - region.top)};
  rgbaImage picture = rgbaImage::tryAllocate(size.width, size.height);
  if (picture.empty()) return fail("not enough memory for the picture");
  int y = 0;
  // `y` counts calls, so this relies on rows arriving in order from the region's top.
  const auto keep = [&](const std::uint8_t* rgba) { std::memcpy(picture.row(y++), rgba, picture.stride()); };
  if (Status decoded = decodeRows(decoder, region, keep, false); !decoded) return decoded.error();
  return picture;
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
  // A failed open skips the size check and keeps its own reason.
  auto decoder = openForFormat(file);
  // Some libraries accept a header cut short before the picture's size.
  if (decoder && ((*decoder)->size().width <= 0 || (*decoder)->size().height <= 0))
    return fail("the header gives no picture size");
  return decoder;
}

}  // namespace tolvo
