/*
 * Decodes the first picture of an in-memory GIF with giflib into RGBA pixels, clipped to the
 * logical screen. giflib pulls its bytes through a read callback over the caller's span. The
 * record scan must run first, since it fills gif->Image and leaves the decoder at the frame's
 * first stored row. Failures come back as errors, and the unique_ptr closes the handle on return.
 */
#include "support/giflib_first_frame.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "images/image_decoder.h"

namespace tolvo::test {
namespace {

struct giflibInput {
  std::span<const std::uint8_t> file;
  std::size_t position = 0;
};

// Hands over at most what is left: with 10 bytes remaining and 16 wanted it returns 10, then 0.
// position never passes the file size, so the subtraction cannot wrap.
int readGiflibInput(GifFileType* gif, GifByteType* out, int wanted) {
  auto* input = static_cast<giflibInput*>(gif->UserData);
  const std::size_t count = std::min(static_cast<std::size_t>(wanted), input->file.size() - input->position);
  std::memcpy(out, input->file.data() + input->position, count);
  input->position += count;
  return static_cast<int>(count);
}

struct giflibCloser {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};

Error giflibError(const char* what, int code) {
  const char* reason = GifErrorString(code);
  return fail(std::string(what) + ": " + (reason ? reason : "unknown error"));
}

// Reads records up to the first frame's descriptor, returning the transparent
// colour of the last graphic control extension before it.
Result<int> giflibFindFirstFrame(GifFileType* gif) {
  // Matches no colour index, so without a control extension no table entry is skipped as
  // transparent.
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) return giflibError("GIF data", gif->Error);
    if (record == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) == GIF_ERROR) return giflibError("GIF frame", gif->Error);
      return transparent;
    }
    if (record == TERMINATE_RECORD_TYPE) return fail("GIF data: the file holds no picture");
    if (record != EXTENSION_RECORD_TYPE) continue;
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return giflibError("GIF extension", gif->Error);
    // block[0] is the length of the data that starts at block + 1.
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
      GraphicsControlBlock control{};
      if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) transparent = control.TransparentColor;
    }
    // The remaining sub-blocks must be drained until giflib gives null, or the next record type
    // would be read from the middle of this extension.
    while (block) {
      if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return giflibError("GIF extension", gif->Error);
    }
  }
}

}  // namespace

Result<rgbaImage> giflibFirstFrame(std::span<const std::uint8_t> file) {
  giflibInput input{file, 0};
  int code = 0;
  std::unique_ptr<GifFileType, giflibCloser> gif(DGifOpen(&input, readGiflibInput, &code));
  if (!gif) return giflibError("GIF header", code);
  auto transparent = giflibFindFirstFrame(gif.get());
  if (!transparent) return transparent.error();
  const GifImageDesc& frame = gif->Image;
  if (frame.Width <= 0 || frame.Height <= 0) return fail("GIF frame: unusable size");
  // Right and bottom edges are exclusive. A frame at Left 90 with Width 20 on a screen 100 wide
  // gets right 100, so 10 columns remain.
  std::int64_t right = std::int64_t{frame.Left} + frame.Width, bottom = std::int64_t{frame.Top} + frame.Height;
  if (gif->SWidth > 0 && gif->SHeight > 0) {
    right = std::min<std::int64_t>(right, gif->SWidth);
    bottom = std::min<std::int64_t>(bottom, gif->SHeight);
  }
  if (right <= frame.Left || bottom <= frame.Top) return fail("GIF frame: outside the logical screen");
  const pixelSize size{static_cast<int>(right - frame.Left), static_cast<int>(bottom - frame.Top)};
  if (Status fits = checkPictureSize(size); !fits) return fits.error();

  const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
  if (!colours || !colours->Colors) return fail("GIF frame: no colour table");
  // The size check above saw only the clipped picture, while whole lines of the unclipped frame
  // are decoded.
  if (static_cast<std::int64_t>(frame.Width) * frame.Height > maxDecodedPixels) return fail("GIF frame: unusable size");
  // Starts all zero, so the transparent index and indexes past the colour table come out as clear
  // black. 256 entries cover any byte value.
  std::array<std::array<std::uint8_t, 4>, 256> rgba{};
  for (int index = 0; index < std::min(colours->ColorCount, 256); ++index) {
    if (index == *transparent) continue;
    const GifColorType& colour = colours->Colors[index];
    rgba[static_cast<std::size_t>(index)] = {colour.Red, colour.Green, colour.Blue, 255};
  }
  rgbaImage canvas(size.width, size.height);
  std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
  const int columns = std::min(frame.Width, size.width), rows = std::min(frame.Height, size.height);
  // Rows must be requested in stored order, as giflib decodes them sequentially; y only says where
  // the row lands. Rows below the clip are decoded and dropped.
  const auto readLine = [&](int y) -> Status {
    if (DGifGetLine(gif.get(), line.data(), frame.Width) == GIF_ERROR) return giflibError("GIF frame", gif->Error);
    if (y >= rows) return {};
    for (int x = 0; x < columns; ++x)
      std::memcpy(canvas.row(y) + static_cast<std::size_t>(x) * 4, rgba[line[static_cast<std::size_t>(x)]].data(), 4);
    return {};
  };
  // Interlaced rows are stored in four passes: for height 10 they are 0, 8, then 4, then 2, 6,
  // then the odd ones. Clipped rows must be read too, because visible ones follow in later passes.
  if (frame.Interlace) {
    static constexpr int start[] = {0, 4, 2, 1};
    static constexpr int step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int y = start[pass]; y < frame.Height; y += step[pass])
        if (Status read = readLine(y); !read) return read.error();
    return canvas;
  }
  // Rows below the screen are never shown, so reading stops there.
  for (int y = 0; y < rows; ++y)
    if (Status read = readLine(y); !read) return read.error();
  return canvas;
}

}  // namespace tolvo::test
