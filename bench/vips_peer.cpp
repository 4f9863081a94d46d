/*
 * Turns an image file into a JPEG data URL with libvips, as the counterpart to the program's own
 * image path. startVips must succeed before vipsDataURL is called. That function chains load,
 * flatten, resize and save, with imageRef owning the current stage, and a failing stage returns
 * the library's message through vipsError.
 */
#include "vips_peer.h"

#include <vips/vips.h>

#include <memory>

#include "images/attachment_loader.h"
#include "images/fit.h"
#include "util/base64.h"

namespace tolvo::bench {
namespace {

struct unref {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
using imageRef = std::unique_ptr<VipsImage, unref>;

Error vipsError(const char* what) {
  // The text is copied before the clear, and the clear keeps this failure out of the next message,
  // since libvips appends to one buffer.
  std::string message = std::string(what) + ": " + vips_error_buffer();
  vips_error_clear();
  return fail(message);
}

}  // namespace

bool startVips(const char* programName) {
  if (VIPS_INIT(programName) != 0) return false;
  vips_cache_set_max(0);
  return true;
}

std::string vipsVersion() { return vips_version_string(); }

Result<vipsAttachment> vipsDataURL(const std::filesystem::path& file, int threads) {
  vips_concurrency_set(threads);
  // Opening reads mainly the header; pixels are decoded as later stages ask for them, so a damaged
  // file may fail only at the save.
  imageRef image(vips_image_new_from_file(file.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
  if (!image) return vipsError("load");
  if (vips_image_hasalpha(image.get())) {
    VipsImage* flat = nullptr;
    if (vips_flatten(image.get(), &flat, nullptr) != 0) return vipsError("flatten");
    image.reset(flat);
  }
  const pixelSize source{vips_image_get_width(image.get()), vips_image_get_height(image.get())};
  const pixelSize target = fittedSize(source, maxImageEdge);
  if (target.width != source.width || target.height != source.height) {
    VipsImage* scaled = nullptr;
    const double across = static_cast<double>(target.width) / source.width;
    const double down = static_cast<double>(target.height) / source.height;
    // The vertical scale is passed separately because it otherwise follows the horizontal one, and
    // rounding to whole pixels can make them differ.
    if (vips_resize(image.get(), &scaled, across, "vscale", down, "kernel", VIPS_KERNEL_CUBIC, nullptr) != 0)
      return vipsError("resize");
    image.reset(scaled);
  }
  void* jpeg = nullptr;
  std::size_t length = 0;
  if (vips_jpegsave_buffer(image.get(), &jpeg, &length, "Q", attachmentJpegQuality, "optimize_coding", FALSE,
                           nullptr) != 0)
    return vipsError("jpegsave");
  vipsAttachment out;
  out.size = {vips_image_get_width(image.get()), vips_image_get_height(image.get())};
  out.dataURL = "data:image/jpeg;base64,";
  appendBase64(out.dataURL, {static_cast<const std::uint8_t*>(jpeg), length});
  g_free(jpeg);
  return out;
}

}  // namespace tolvo::bench
