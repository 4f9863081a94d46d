// WebP through libwebp: lossy and lossless, with or without alpha, and the
// first frame of an animation. The library premultiplies alpha itself.
// Still pictures are decoded incrementally, a step of the file at a time.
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

  // A still picture's rows are announced as the decoder finishes them, so
  // that the scaler works on them meanwhile; an animation's first frame
  // comes whole.
  Status decode(rgbaImage& canvas) override {
    Status status = checkPictureSize(size());
    if (status) status = features_.has_animation ? decodeFirstFrame(canvas) : decodePicture(canvas);
    if (status && features_.has_animation) progress_.publish(canvas.height());
    if (!status) progress_.abandon();
    return status;
  }

  rowFeed& rows() override { return progress_; }

 private:
  Status decodePicture(rgbaImage& canvas) {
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
    // The whole file is in memory: each step hands over a longer prefix of it.
    for (std::size_t given = 0; code == VP8_STATUS_SUSPENDED && given < file_.size();) {
      given = std::min(file_.size(), given + webpStepBytes);
      code = WebPIUpdate(decoder.get(), file_.data(), given);
      int lastRow = 0;
      if ((code == VP8_STATUS_OK || code == VP8_STATUS_SUSPENDED) &&
          WebPIDecGetRGB(decoder.get(), &lastRow, nullptr, nullptr, nullptr))
        progress_.publish(std::clamp(lastRow, 0, canvas.height()));
    }
    decoder.reset();
    WebPFreeDecBuffer(&config.output);
    // Still suspended with every byte given: the file ends early.
    if (code == VP8_STATUS_SUSPENDED) code = VP8_STATUS_NOT_ENOUGH_DATA;
    if (code != VP8_STATUS_OK) return webpError("WebP decoding failed", code);
    progress_.publish(canvas.height());
    return {};
  }

  Status decodeFirstFrame(rgbaImage& canvas) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return fail("WebP decoder could not start");
    options.color_mode = MODE_rgbA;
    options.use_threads = 1;
    const WebPData data{file_.data(), file_.size()};
    std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> animation(WebPAnimDecoderNew(&data, &options),
                                                                           WebPAnimDecoderDelete);
    if (!animation) return fail("WebP animation: unreadable");
    WebPAnimInfo info{};
    if (!WebPAnimDecoderGetInfo(animation.get(), &info) || static_cast<int>(info.canvas_width) != canvas.width() ||
        static_cast<int>(info.canvas_height) != canvas.height())
      return fail("WebP animation: inconsistent canvas");
    std::uint8_t* frame = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(animation.get(), &frame, &timestamp))
      return fail("WebP animation: the first frame is unreadable");
    std::memcpy(canvas.data(), frame, canvas.stride() * static_cast<std::size_t>(canvas.height()));
    return {};
  }

  std::span<const std::uint8_t> file_;
  WebPBitstreamFeatures features_;
  rowProgress progress_;
};

}  // namespace

Result<std::unique_ptr<imageDecoder>> openWebpDecoder(std::span<const std::uint8_t> file) {
  WebPBitstreamFeatures features;
  const VP8StatusCode code = WebPGetFeatures(file.data(), file.size(), &features);
  if (code != VP8_STATUS_OK) return webpError("WebP header", code);
  return std::unique_ptr<imageDecoder>(new webpDecoder(file, features));
}

}  // namespace tolvo
