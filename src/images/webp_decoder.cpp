// WebP through libwebp: lossy and lossless, with or without alpha, and the
// first frame of an animation. The library premultiplies alpha itself.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <string>

#include "images/image_decoder.h"

namespace tolvo {
namespace {

Error webpError(const char* what, VP8StatusCode code) {
  return fail(std::string(what) + ": status " + std::to_string(static_cast<int>(code)));
}

class webpDecoder final : public wholePictureDecoder {
 public:
  webpDecoder(std::span<const std::uint8_t> file, const WebPBitstreamFeatures& features)
      : file_(file), features_(features) {}

  pixelSize size() const override { return {features_.width, features_.height}; }

  // The canvas must already have the dimensions size() reports, because both paths fill it and
  // neither allocates it.
  Status decodeWhole(rgbaImage& canvas) override {
    return features_.has_animation ? decodeFirstFrame(canvas) : decodePicture(canvas);
  }

 private:
  Status decodePicture(rgbaImage& canvas) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return fail("WebP decoder could not start");
    config.options.use_threads = 1;
    config.output.colorspace = MODE_rgbA;
    // libwebp writes straight into the canvas instead of a buffer of its own. The stride and size
    // below bound those writes: a picture 10 wide and 5 high gives a stride of 40 and a size of
    // 200 bytes.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = canvas.data();
    config.output.u.RGBA.stride = static_cast<int>(canvas.stride());
    config.output.u.RGBA.size = canvas.stride() * static_cast<std::size_t>(canvas.height());
    const VP8StatusCode code = WebPDecode(file_.data(), file_.size(), &config);
    // Runs before the status check so that success and failure both pass through it. External
    // memory is left alone, so the canvas keeps its pixels.
    WebPFreeDecBuffer(&config.output);
    if (code != VP8_STATUS_OK) return webpError("WebP decoding failed", code);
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
    // The copy below takes its length from the canvas, so a frame of another size would be read
    // past its end or land with shifted rows.
    if (!WebPAnimDecoderGetInfo(animation.get(), &info) || static_cast<int>(info.canvas_width) != canvas.width() ||
        static_cast<int>(info.canvas_height) != canvas.height())
      return fail("WebP animation: inconsistent canvas");
    std::uint8_t* frame = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(animation.get(), &frame, &timestamp))
      return fail("WebP animation: the first frame is unreadable");
    // The frame belongs to the animation decoder and goes away with it on return, hence the copy.
    std::memcpy(canvas.data(), frame, canvas.stride() * static_cast<std::size_t>(canvas.height()));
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
