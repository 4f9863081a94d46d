// GIF through giflib: the first frame only, as much of it as lies on the
// logical screen. The picture is that rectangle, not the screen the header
// claims: a few bytes may claim a screen of a hundred megapixels around a
// frame of one pixel, and the cost follows the pixels the file really has.
// The frame's transparent colour stays transparent (black once
// premultiplied).
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "images/image_decoder.h"

namespace tolvo {
namespace {

struct memoryReader {
  std::span<const std::uint8_t> file;
  std::size_t position = 0;
};

int readFromMemory(GifFileType* gif, GifByteType* out, int wanted) {
  auto* reader = static_cast<memoryReader*>(gif->UserData);
  const std::size_t count = std::min(static_cast<std::size_t>(wanted), reader->file.size() - reader->position);
  std::memcpy(out, reader->file.data() + reader->position, count);
  reader->position += count;
  return static_cast<int>(count);
}

struct gifCloser {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};
using gifHandle = std::unique_ptr<GifFileType, gifCloser>;

Error gifError(const char* what, int code) {
  const char* reason = GifErrorString(code);
  return fail(std::string(what) + ": " + (reason ? reason : "unknown error"));
}

class gifDecoder final : public imageDecoder {
 public:
  explicit gifDecoder(std::span<const std::uint8_t> file) : reader_{file, 0} {}

  Status open() {
    int code = 0;
    gif_.reset(DGifOpen(&reader_, readFromMemory, &code));
    if (!gif_) return gifError("GIF header", code);
    if (Status found = findFirstFrame(); !found) return found;
    const GifImageDesc& frame = gif_->Image;
    if (frame.Width <= 0 || frame.Height <= 0) return fail("GIF frame: unusable size");
    // The frame, cut to the logical screen when the file gives one.
    std::int64_t right = std::int64_t{frame.Left} + frame.Width, bottom = std::int64_t{frame.Top} + frame.Height;
    if (gif_->SWidth > 0 && gif_->SHeight > 0) {
      right = std::min<std::int64_t>(right, gif_->SWidth);
      bottom = std::min<std::int64_t>(bottom, gif_->SHeight);
    }
    if (right <= frame.Left || bottom <= frame.Top) return fail("GIF frame: outside the logical screen");
    size_ = {static_cast<int>(right - frame.Left), static_cast<int>(bottom - frame.Top)};
    return {};
  }

  pixelSize size() const override { return size_; }

  // The rows go to the sink as colour indexes, which finishRow looks up:
  // those of a frame that is not interlaced as they are read, those of an
  // interlaced one once its last pass is.
  Status decode(const imageRegion& region, rowSink& sink) override {
    if (Status fits = checkPictureSize(size_); !fits) return fits;
    return decodeFirstFrame(region, sink);
  }

  std::size_t rowBytes(const imageRegion& region) const override {
    return static_cast<std::size_t>(region.right - region.left);
  }

  const std::uint8_t* finishRow(const imageRegion& region, const std::uint8_t* row, std::uint8_t* rgba) const override {
    for (std::int64_t x = 0; x < region.right - region.left; ++x) std::memcpy(rgba + x * 4, colours_[row[x]].data(), 4);
    return rgba;
  }

 private:
  // Reads records up to the first frame's descriptor, remembering its
  // transparent colour from the graphic control extension before it.
  Status findFirstFrame() {
    if (frameFound_) return {};
    for (;;) {
      GifRecordType record = UNDEFINED_RECORD_TYPE;
      if (DGifGetRecordType(gif_.get(), &record) == GIF_ERROR) return gifError("GIF data", gif_->Error);
      if (record == IMAGE_DESC_RECORD_TYPE) {
        if (DGifGetImageDesc(gif_.get()) == GIF_ERROR) return gifError("GIF frame", gif_->Error);
        frameFound_ = true;
        return {};
      }
      if (record == TERMINATE_RECORD_TYPE) return fail("GIF data: the file holds no picture");
      if (record != EXTENSION_RECORD_TYPE) continue;
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif_.get(), &code, &block) == GIF_ERROR) return gifError("GIF extension", gif_->Error);
      if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
        GraphicsControlBlock control{};
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) transparent_ = control.TransparentColor;
      }
      while (block) {
        if (DGifGetExtensionNext(gif_.get(), &block) == GIF_ERROR) return gifError("GIF extension", gif_->Error);
      }
    }
  }

  Status decodeFirstFrame(const imageRegion& region, rowSink& sink) {
    if (Status found = findFirstFrame(); !found) return found;
    const GifImageDesc& frame = gif_->Image;
    const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif_->SColorMap;
    if (!colours || !colours->Colors) return fail("GIF frame: no colour table");
    if (frame.Width <= 0 || frame.Height <= 0 ||
        static_cast<std::int64_t>(frame.Width) * frame.Height > maxDecodedPixels)
      return fail("GIF frame: unusable size");

    for (int index = 0; index < std::min(colours->ColorCount, 256); ++index) {
      if (index == transparent_) continue;
      const GifColorType& colour = colours->Colors[index];
      colours_[static_cast<std::size_t>(index)] = {colour.Red, colour.Green, colour.Blue, 255};
    }
    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
    // The picture is the frame's own rectangle, cut at the screen's edge:
    // frame column x is picture column x, frame row y picture row y.
    const auto columns = static_cast<std::size_t>(region.right - region.left);
    const auto keepLine = [&](std::uint8_t* out) { std::memcpy(out, line.data() + region.left, columns); };
    const auto readLine = [&]() -> Status {
      if (DGifGetLine(gif_.get(), line.data(), frame.Width) == GIF_ERROR) return gifError("GIF frame", gif_->Error);
      return {};
    };

    const int top = static_cast<int>(region.top), bottom = static_cast<int>(region.bottom);
    if (frame.Interlace) {
      // The region's rows come in four passes, so they are kept until the last.
      const pixelBytes kept(columns * static_cast<std::size_t>(bottom - top));
      if (kept.empty()) return fail("GIF frame: not enough memory for the picture");
      const auto keptRow = [&](int y) { return kept.data() + static_cast<std::size_t>(y) * columns; };
      static constexpr int start[] = {0, 4, 2, 1};
      static constexpr int step[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (int row = start[pass]; row < frame.Height; row += step[pass]) {
          if (Status read = readLine(); !read) return read;
          if (row >= top && row < bottom) keepLine(keptRow(row - top));
        }
      }
      for (int y = 0; y < bottom - top; ++y) {
        std::memcpy(sink.rowAt(y), keptRow(y), columns);
        sink.rowsDone(y + 1);
      }
      return {};
    }
    // Rows below the screen are never shown, so reading stops there.
    for (int row = 0; row < size_.height; ++row) {
      if (Status read = readLine(); !read) return read;
      if (row < top || row >= bottom) continue;
      keepLine(sink.rowAt(row - top));
      sink.rowsDone(row + 1 - top);
    }
    return {};
  }

  memoryReader reader_;
  gifHandle gif_;
  pixelSize size_;
  bool frameFound_ = false;
  int transparent_ = NO_TRANSPARENT_COLOR;
  // Each index's premultiplied RGBA: the transparent one and indexes past
  // the colour table (shown as transparent, as browsers do, rather than
  // read out of bounds) are zero.
  std::array<std::array<std::uint8_t, 4>, 256> colours_{};
};

}  // namespace

Result<std::unique_ptr<imageDecoder>> openGifDecoder(std::span<const std::uint8_t> file) {
  auto decoder = std::make_unique<gifDecoder>(file);
  if (Status opened = decoder->open(); !opened) return opened.error();
  return std::unique_ptr<imageDecoder>(std::move(decoder));
}

}  // namespace tolvo
