// GIF through giflib: the first frame only, placed on the logical screen.
// Pixels the frame does not cover, and its transparent colour, stay
// transparent (black once premultiplied).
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
    size_ = {gif_->SWidth, gif_->SHeight};
    // Without a logical screen size, the first frame's extent stands in.
    if (size_.width <= 0 || size_.height <= 0) {
      if (Status found = findFirstFrame(); !found) return found;
      const GifImageDesc& frame = gif_->Image;
      size_ = {frame.Left + frame.Width, frame.Top + frame.Height};
    }
    return {};
  }

  pixelSize size() const override { return size_; }

  // Rows of a frame that is not interlaced are announced as they are drawn,
  // so that the scaler works on them meanwhile.
  Status decode(rgbaImage& canvas) override {
    Status status = checkPictureSize(size_);
    if (status) status = decodeFirstFrame(canvas);
    if (!status) progress_.abandon();
    return status;
  }

  rowFeed& rows() override { return progress_; }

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

  Status decodeFirstFrame(rgbaImage& canvas) {
    if (Status found = findFirstFrame(); !found) return found;
    const GifImageDesc& frame = gif_->Image;
    const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif_->SColorMap;
    if (!colours || !colours->Colors) return fail("GIF frame: no colour table");
    if (frame.Width <= 0 || frame.Height <= 0 ||
        static_cast<std::int64_t>(frame.Width) * frame.Height > maxDecodedPixels)
      return fail("GIF frame: unusable size");

    // Each index's premultiplied RGBA: the transparent one and indexes past
    // the colour table (shown as transparent, as browsers do, rather than
    // read out of bounds) are zero.
    std::array<std::array<std::uint8_t, 4>, 256> rgba{};
    for (int index = 0; index < std::min(colours->ColorCount, 256); ++index) {
      if (index == transparent_) continue;
      const GifColorType& colour = colours->Colors[index];
      rgba[static_cast<std::size_t>(index)] = {colour.Red, colour.Green, colour.Blue, 255};
    }
    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
    // The part of each frame row on the canvas; the rest of a canvas row
    // is transparent.
    const int firstColumn = std::clamp(frame.Left, 0, canvas.width());
    const int endColumn = std::clamp(frame.Left + frame.Width, firstColumn, canvas.width());
    const auto clearRows = [&](int from, int to) {
      for (int y = from; y < to; ++y) std::memset(canvas.row(y), 0, canvas.stride());
    };
    const auto drawLine = [&](int frameRow) {
      const int y = frame.Top + frameRow;
      if (y < 0 || y >= canvas.height()) return;
      std::uint8_t* out = canvas.row(y);
      std::memset(out, 0, static_cast<std::size_t>(firstColumn) * 4);
      for (int x = firstColumn; x < endColumn; ++x)
        std::memcpy(out + static_cast<std::size_t>(x) * 4, rgba[line[static_cast<std::size_t>(x - frame.Left)]].data(),
                    4);
      std::memset(out + static_cast<std::size_t>(endColumn) * 4, 0,
                  static_cast<std::size_t>(canvas.width() - endColumn) * 4);
    };
    const auto readLine = [&]() -> Status {
      if (DGifGetLine(gif_.get(), line.data(), frame.Width) == GIF_ERROR) return gifError("GIF frame", gif_->Error);
      return {};
    };

    const int firstRow = std::clamp(frame.Top, 0, canvas.height());
    const int endRow = std::clamp(frame.Top + frame.Height, firstRow, canvas.height());
    if (frame.Interlace) {
      clearRows(0, canvas.height());
      static constexpr int start[] = {0, 4, 2, 1};
      static constexpr int step[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (int row = start[pass]; row < frame.Height; row += step[pass]) {
          if (Status read = readLine(); !read) return read;
          drawLine(row);
        }
      }
      progress_.publish(canvas.height());
      return {};
    }
    clearRows(0, firstRow);
    progress_.publish(firstRow);
    // Rows below the canvas are never shown, so reading stops there.
    for (int row = 0; frame.Top + row < endRow; ++row) {
      if (Status read = readLine(); !read) return read;
      drawLine(row);
      if (frame.Top + row >= firstRow) progress_.publish(frame.Top + row + 1);
    }
    clearRows(endRow, canvas.height());
    progress_.publish(canvas.height());
    return {};
  }

  memoryReader reader_;
  gifHandle gif_;
  pixelSize size_;
  rowProgress progress_;
  bool frameFound_ = false;
  int transparent_ = NO_TRANSPARENT_COLOR;
};

}  // namespace

Result<std::unique_ptr<imageDecoder>> openGifDecoder(std::span<const std::uint8_t> file) {
  auto decoder = std::make_unique<gifDecoder>(file);
  if (Status opened = decoder->open(); !opened) return opened.error();
  return std::unique_ptr<imageDecoder>(std::move(decoder));
}

}  // namespace tolvo
