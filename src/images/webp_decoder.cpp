// WebP through libwebp: lossy and lossless, with or without alpha, and the
// first frame of an animation. The library premultiplies alpha itself.
// It decodes into a picture of the whole size (its incremental decoder too),
// so that picture is made; still pictures are decoded a step of the file at
// a time, and the rows each step finishes go to the sink before the next.
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "images/image_decoder.h"

namespace tolvo {
namespace {

Error webpError(const char* what, VP8StatusCode code) {
  return fail(std::string(what) + ": status " + std::to_string(static_cast<int>(code)));
}

// Compressed bytes given to the decoder at a time; the rows they complete
// are announced before the next.
constexpr std::size_t webpStepBytes = 32 * 1024;

struct incrementalDeleter {
  void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};

class webpDecoder final : public imageDecoder {
 public:
  webpDecoder(std::span<const std::uint8_t> file, const WebPBitstreamFeatures& features)
      : file_(file), features_(features) {}

  pixelSize size() const override { return {features_.width, features_.height}; }

  Status decode(const imageRegion& region, rowSink& sink) override {
    if (Status fits = checkPictureSize(size()); !fits) return fits;
    return features_.has_animation ? decodeFirstFrame(region, sink) : decodePicture(region, sink);
  }

 private:
  Status decodePicture(const imageRegion& region, rowSink& sink) {
    rgbaImage canvas = rgbaImage::tryAllocate(features_.width, features_.height);
    if (canvas.empty()) return fail("WebP decoding: not enough memory for the picture");
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return fail("WebP decoder could not start");
    config.options.use_threads = 1;
    config.output.colorspace = MODE_rgbA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = canvas.data();
    config.output.u.RGBA.stride = static_cast<int>(canvas.stride());
    config.output.u.RGBA.size = canvas.stride() * static_cast<std::size_t>(canvas.height());
    std::unique_ptr<WebPIDecoder, incrementalDeleter> decoder(WebPIDecode(nullptr, 0, &config));
    if (!decoder) return fail("WebP decoder could not start");
    VP8StatusCode code = VP8_STATUS_SUSPENDED;
    int rowsPut = 0;
    // The whole file is in memory: each step hands over a longer prefix of it.
    for (std::size_t given = 0; code == VP8_STATUS_SUSPENDED && given < file_.size();) {
      given = std::min(file_.size(), given + webpStepBytes);
      code = WebPIUpdate(decoder.get(), file_.data(), given);
      int lastRow = 0;
      if ((code == VP8_STATUS_OK || code == VP8_STATUS_SUSPENDED) &&
          WebPIDecGetRGB(decoder.get(), &lastRow, nullptr, nullptr, nullptr)) {
        lastRow = std::clamp(lastRow, rowsPut, canvas.height());
        putRegionRows(canvas.view(), region, rowsPut, lastRow, sink);
        rowsPut = lastRow;
      }
    }
    decoder.reset();
    WebPFreeDecBuffer(&config.output);
    // Still suspended with every byte given: the file ends early.
    if (code == VP8_STATUS_SUSPENDED) code = VP8_STATUS_NOT_ENOUGH_DATA;
    if (code != VP8_STATUS_OK) return webpError("WebP decoding failed", code);
    putRegionRows(canvas.view(), region, rowsPut, canvas.height(), sink);
    return {};
  }

  Status decodeFirstFrame(const imageRegion& region, rowSink& sink) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return fail("WebP decoder could not start");
    options.color_mode = MODE_rgbA;
    options.use_threads = 1;
    const WebPData data{file_.data(), file_.size()};
    std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> animation(WebPAnimDecoderNew(&data, &options),
                                                                           WebPAnimDecoderDelete);
    if (!animation) return fail("WebP animation: unreadable");
    WebPAnimInfo info{};
    if (!WebPAnimDecoderGetInfo(animation.get(), &info) || static_cast<int>(info.canvas_width) != features_.width ||
        static_cast<int>(info.canvas_height) != features_.height)
      return fail("WebP animation: inconsistent canvas");
    std::uint8_t* frame = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(animation.get(), &frame, &timestamp))
      return fail("WebP animation: the first frame is unreadable");
    // The library's own picture of the frame, packed rows.
    const rgbaView picture{frame, features_.width, features_.height, static_cast<std::size_t>(features_.width) * 4};
    putRegionRows(picture, region, 0, features_.height, sink);
    return {};
  }

  // Not owned: the bytes must outlive the decoder, since they are read only when decoding starts.
  std::span<const std::uint8_t> file_;
  WebPBitstreamFeatures features_;
};

}  // namespace

Result<std::unique_ptr<imageDecoder>> openWebpDecoder(std::span<const std::uint8_t> file) {
  WebPBitstreamFeatures features;
  // This reads the header alone, so damage in the pixel data shows up later, from decodeWhole.
  const VP8StatusCode code = WebPGetFeatures(file.data(), file.size(), &features);
  if (code != VP8_STATUS_OK) return webpError("WebP header", code);
  return std::unique_ptr<imageDecoder>(new webpDecoder(file, features));
}

}  // namespace tolvo
