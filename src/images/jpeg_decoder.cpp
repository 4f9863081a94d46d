// JPEG (baseline and progressive) through the TurboJPEG API.
#include <turbojpeg.h>

#include <string>

#include "images/image_decoder.h"

namespace tolvo {
namespace {

struct handleDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using turboHandle = std::unique_ptr<void, handleDeleter>;

Error turboError(const char* what, tjhandle handle) { return fail(std::string(what) + ": " + tjGetErrorStr2(handle)); }

class jpegDecoder final : public wholePictureDecoder {
 public:
  jpegDecoder(turboHandle handle, std::span<const std::uint8_t> file, pixelSize size)
      : handle_(std::move(handle)), file_(file), size_(size) {}

  pixelSize size() const override { return size_; }

  Status decodeWhole(rgbaImage& canvas) override {
    // Warnings (a truncated or corrupt stream) count as failures: the
    // library would otherwise fill the missing part with grey. The scan
    // limit keeps a crafted progressive file from taking minutes.
    const int flags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;
    if (tjDecompress2(handle_.get(), file_.data(), file_.size(), canvas.data(), size_.width,
                      static_cast<int>(canvas.stride()), size_.height, TJPF_RGBA, flags) != 0)
      return turboError("JPEG decoding failed", handle_.get());
    return {};
  }

 private:
  turboHandle handle_;
  std::span<const std::uint8_t> file_;
  pixelSize size_;
};

}  // namespace

Result<std::unique_ptr<imageDecoder>> openJpegDecoder(std::span<const std::uint8_t> file) {
  turboHandle handle(tjInitDecompress());
  if (!handle) return fail("JPEG decoder could not start");
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(handle.get(), file.data(), file.size(), &width, &height, &subsampling, &colourspace) != 0)
    return turboError("JPEG header", handle.get());
  // CMYK pictures would need a colour-management system to become RGB.
  if (colourspace == TJCS_CMYK || colourspace == TJCS_YCCK) return fail("JPEG header: CMYK pictures are not handled");
  return std::unique_ptr<imageDecoder>(new jpegDecoder(std::move(handle), file, {width, height}));
}

}  // namespace tolvo
