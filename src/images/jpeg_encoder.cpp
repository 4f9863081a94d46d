/*
 * Compresses a picture with TurboJPEG into memory the library allocates, then hands it over in an
 * owner that releases it with tjFree.
 */
#include "images/jpeg_encoder.h"

#include <turbojpeg.h>

#include <string>

namespace tolvo {

void jpegBytes::releaser::operator()(std::uint8_t* data) const { tjFree(data); }

Result<jpegBytes> encodeJpeg(rgbaView image, int quality) {
  std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitCompress(), tjDestroy);
  if (!handle) return fail("the JPEG encoder could not start");
  unsigned char* data = nullptr;
  unsigned long size = 0;
  const int status = tjCompress2(handle.get(), image.pixels, image.width, static_cast<int>(image.stride), image.height,
                                 TJPF_RGBX, &data, &size, TJSAMP_420, quality, 0);
  jpegBytes encoded;
  // Takes ownership before the status is tested, so a buffer left by a failed call is freed too.
  encoded.data_.reset(data);
  if (status != 0) return fail(tjGetErrorStr2(handle.get()));
  encoded.size_ = size;
  return encoded;
}

}  // namespace tolvo
