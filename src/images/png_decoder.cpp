// PNG: libspng reads and checks the header and the chunks before the image
// data (the palette and the transparency chunk among them); the image data
// itself takes this program's own road, for every layout.
#include <spng.h>

#include <string>

#include "images/image_decoder.h"
#include "images/png_pixel_decoder.h"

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

// The palette with the transparency chunk's alpha; indexes past the palette
// are opaque black, as the library decodes them.
Status readPalette(spng_ctx* context, const spng_trns* transparency, pngLayout& layout) {
  spng_plte palette{};
  if (const int code = spng_get_plte(context, &palette); code != 0) return spngError("PNG palette", code);
  for (std::size_t i = 0; i < layout.colours.size(); ++i) {
    const bool listed = i < palette.n_entries;
    const bool translucent = transparency && i < transparency->n_type3_entries;
    layout.colours[i] = {listed ? palette.entries[i].red : std::uint8_t{0},
                         listed ? palette.entries[i].green : std::uint8_t{0},
                         listed ? palette.entries[i].blue : std::uint8_t{0},
                         translucent ? transparency->type3_alpha[i] : std::uint8_t{255}};
  }
  return {};
}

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

  pngLayout layout;
  layout.size = {static_cast<int>(header.width), static_cast<int>(header.height)};
  layout.colourType = static_cast<pngColourType>(header.color_type);
  layout.bitDepth = header.bit_depth;
  layout.interlaced = header.interlace_method != SPNG_INTERLACE_NONE;
  if (!validPngDepth(layout.colourType, layout.bitDepth)) return fail("PNG header: unknown colour type or depth");

  // Reading the transparency chunk makes the library read and check every
  // chunk before the image data.
  spng_trns transparency{};
  code = spng_get_trns(context.get(), &transparency);
  if (code != 0 && code != SPNG_ECHUNKAVAIL) return spngError("PNG chunks", code);
  const bool hasTransparency = code == 0;
  switch (layout.colourType) {
    case pngColourType::palette:
      if (Status read = readPalette(context.get(), hasTransparency ? &transparency : nullptr, layout); !read)
        return read.error();
      break;
    case pngColourType::grey:
      layout.colourKey = hasTransparency;
      layout.key = {transparency.gray, 0, 0};
      if (layout.bitDepth <= 8) finishGreyColours(layout);
      break;
    case pngColourType::truecolour:
      layout.colourKey = hasTransparency;
      layout.key = {transparency.red, transparency.green, transparency.blue};
      break;
    case pngColourType::greyAlpha:
    case pngColourType::truecolourAlpha: break;
  }
  return makePngPixelDecoder(file, layout);
}

}  // namespace tolvo
