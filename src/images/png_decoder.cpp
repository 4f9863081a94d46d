// PNG through libspng, which also reads and checks the header and the
// chunks before the image data for the fast road that most screenshots take.
// Non-interlaced pictures are decoded row by row so that the scaler can
// start on the first rows while later ones are inflated.
#include <spng.h>

#include <string>

#include "images/image_decoder.h"
#include "images/png_truecolour_decoder.h"

namespace tolvo {
namespace {

// Ancillary chunks are kept in memory by the library; a file of at most
// 10 MB needs no more than this.
constexpr std::size_t maxChunkBytes = 16u << 20;
constexpr std::size_t maxCachedChunkBytes = 16u << 20;

Error spngError(const char* what, int code) { return fail(std::string(what) + ": " + spng_strerror(code)); }

struct contextDeleter {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

class pngDecoder final : public imageDecoder {
 public:
  pngDecoder(std::unique_ptr<spng_ctx, contextDeleter> context, const spng_ihdr& header)
      : context_(std::move(context)), header_(header) {}

  pixelSize size() const override { return {static_cast<int>(header_.width), static_cast<int>(header_.height)}; }

  Status decode(rgbaImage& canvas) override {
    Status status = checkPictureSize(size());
    if (status) status = decodeRows(canvas, progress_);
    if (!status) progress_.abandon();
    return status;
  }

  rowFeed& rows() override { return progress_; }

 private:
  bool hasAlpha() const {
    if (header_.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA || header_.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA)
      return true;
    spng_trns transparency{};
    return spng_get_trns(context_.get(), &transparency) == 0;
  }

  Status decodeRows(rgbaImage& canvas, rowProgress& progress) {
    spng_ctx* context = context_.get();
    const int height = canvas.height();
    const std::size_t rowBytes = canvas.stride();
    if (header_.interlace_method != SPNG_INTERLACE_NONE) {
      // Interlaced rows arrive in seven passes; only the whole picture helps.
      const int code = spng_decode_image(context, canvas.data(), rowBytes * static_cast<std::size_t>(height),
                                         SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
      if (code != 0) return spngError("PNG decoding failed", code);
      if (hasAlpha()) premultiplyAlpha(canvas.data(), static_cast<std::size_t>(canvas.width()) * height);
      progress.publish(height);
      return {};
    }
    int code = spng_decode_image(context, nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
    if (code != 0) return spngError("PNG decoding failed", code);
    const bool alpha = hasAlpha();
    for (int y = 0; y < height; ++y) {
      code = spng_decode_row(context, canvas.row(y), rowBytes);
      const bool last = code == SPNG_EOI;
      if (code != 0 && !last) return spngError("PNG decoding failed", code);
      if (last != (y == height - 1)) return fail("PNG decoding failed: the rows end early");
      if (alpha) premultiplyAlpha(canvas.row(y), static_cast<std::size_t>(canvas.width()));
      progress.publish(y + 1);
    }
    return {};
  }

  std::unique_ptr<spng_ctx, contextDeleter> context_;
  spng_ihdr header_;
  rowProgress progress_;
};

}  // namespace

Result<std::unique_ptr<imageDecoder>> openPngDecoder(std::span<const std::uint8_t> file) {
  // The chunks' CRCs already catch damaged image data; the extra checksum
  // of the inflated stream would cost a pass over every decoded byte.
  std::unique_ptr<spng_ctx, contextDeleter> context(spng_ctx_new(SPNG_CTX_IGNORE_ADLER32));
  if (!context) return fail("PNG decoder could not start");
  spng_set_chunk_limits(context.get(), maxChunkBytes, maxCachedChunkBytes);
  int code = spng_set_png_buffer(context.get(), file.data(), file.size());
  if (code != 0) return spngError("PNG decoder could not start", code);
  spng_ihdr header{};
  code = spng_get_ihdr(context.get(), &header);
  if (code != 0) return spngError("PNG header", code);
  const pixelSize size{static_cast<int>(header.width), static_cast<int>(header.height)};

  // Reading the transparency chunk makes the library read and check every
  // chunk before the image data.
  spng_trns transparency{};
  code = spng_get_trns(context.get(), &transparency);
  if (code != 0 && code != SPNG_ECHUNKAVAIL) return spngError("PNG chunks", code);
  const bool truecolour =
      header.color_type == SPNG_COLOR_TYPE_TRUECOLOR || header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (truecolour && header.bit_depth == 8 && header.interlace_method == SPNG_INTERLACE_NONE && code == SPNG_ECHUNKAVAIL)
    return makePngTruecolourDecoder(file, size, header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
  return std::unique_ptr<imageDecoder>(new pngDecoder(std::move(context), header));
}

}  // namespace tolvo
