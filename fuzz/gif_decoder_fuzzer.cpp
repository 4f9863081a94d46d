// The GIF decoder against giflib, the library it replaced, on any bytes: when
// it decodes, giflib decodes the same pixels; when giflib decodes, so does
// it, but for the one damage it refuses and giflib does not (a code not yet
// in the table).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "images/image_decoder.h"
#include "support/giflib_first_frame.h"

namespace {

tolvo::Result<tolvo::rgbaImage> decodeWithOwnGifDecoder(std::span<const std::uint8_t> file) {
  auto decoder = tolvo::openGifDecoder(file);
  if (!decoder) return decoder.error();
  const tolvo::pixelSize size = (*decoder)->size();
  if (tolvo::Status fits = tolvo::checkPictureSize(size); !fits) return fits.error();
  return tolvo::decodeRegion(**decoder, {0, 0, size.width, size.height});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  const auto ours = decodeWithOwnGifDecoder(file);
  const auto theirs = tolvo::test::giflibFirstFrame(file);
  if (!ours) {
    if (theirs && ours.error().message != "GIF frame: a code not yet defined") std::abort();
    return 0;
  }
  if (!theirs || theirs->width() != ours->width() || theirs->height() != ours->height()) std::abort();
  for (int y = 0; y < ours->height(); ++y)
    if (std::memcmp(ours->row(y), theirs->row(y), ours->stride()) != 0) std::abort();
  return 0;
}
