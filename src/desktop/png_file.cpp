/*
 * Encodes raw pixels to a PNG in memory with libspng and hands the finished bytes to the file
 * writer in one call, so a failed encoding never reaches the disk. Options and header are set on
 * the context before the encoding starts, and the buffer is fetched only once the image is
 * finalized. The two deleters release context and buffer on every return path.
 */
#include "desktop/png_file.h"

#include <spng.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/files.h"
#include "util/paths.h"

namespace tolvo {
namespace {

struct contextFree {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
// libspng hands the encoded buffer over to the caller, and it comes from malloc, so it needs
// free() rather than delete.
struct bufferFree {
  void operator()(void* buffer) const { std::free(buffer); }
};

Error encodeError(int code) { return fail(std::string("the screenshot could not be encoded: ") + spng_strerror(code)); }

}  // namespace

Status writeRgbPng(std::string_view path, std::span<const std::uint8_t> rgb, int width, int height) {
  // Signs are tested before the cast, which would turn a negative width into a huge one. The cast
  // also makes the product a size_t instead of an int; 1920 × 1080 calls for exactly 6,220,800
  // bytes.
  if (width < 1 || height < 1 || rgb.size() != static_cast<std::size_t>(width) * height * 3)
    return fail("the screenshot has no pixels to save");
  const std::unique_ptr<spng_ctx, contextFree> context(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!context) return fail("the screenshot could not be encoded: out of memory");
  spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1);
  // Fast zlib settings and one cheap filter: desktops are mostly flat areas,
  // which compress well even so.
  spng_set_option(context.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
  spng_set_option(context.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_SUB);
  spng_ihdr header{};
  header.width = static_cast<std::uint32_t>(width);
  header.height = static_cast<std::uint32_t>(height);
  header.bit_depth = 8;
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  if (const int code = spng_set_ihdr(context.get(), &header)) return encodeError(code);
  if (const int code = spng_encode_image(context.get(), rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE))
    return encodeError(code);
  std::size_t size = 0;
  int code = 0;
  const std::unique_ptr<void, bufferFree> png(spng_get_png_buffer(context.get(), &size, &code));
  // On failure the buffer is null and the reason is in `code`.
  if (!png) return encodeError(code);
  return platform::writePrivateFile(pathFromUtf8(path), {static_cast<const char*>(png.get()), size});
}

}  // namespace tolvo
