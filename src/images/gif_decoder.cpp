// GIF: the first frame only, as much of it as lies on the logical screen.
// The picture is that rectangle, not the screen the header claims: a few
// bytes may claim a screen of a hundred megapixels around a frame of one
// pixel, and the cost follows the pixels the file really has. The frame's
// transparent colour stays transparent (black once premultiplied).
//
// What is accepted is what giflib, which this decoder replaced, accepted,
// with one exception: a code not yet in the LZW table is damage here.
#include <algorithm>
#include <cstring>

#include "images/gif_blocks.h"
#include "images/gif_lzw.h"
#include "images/gif_palette.h"
#include "images/image_decoder.h"

namespace tolvo {
namespace {

class gifDecoder final : public imageDecoder {
 public:
  explicit gifDecoder(std::span<const std::uint8_t> file) : file_(file) {}

  Status open() {
    auto header = readGifFrameHeader(file_);
    if (!header) return header.error();
    header_ = *header;
    if (header_.width <= 0 || header_.height <= 0) return fail("GIF frame: unusable size");
    // The frame, cut to the logical screen when the file gives one.
    int right = header_.left + header_.width, bottom = header_.top + header_.height;
    if (header_.screenWidth > 0 && header_.screenHeight > 0) {
      right = std::min(right, header_.screenWidth);
      bottom = std::min(bottom, header_.screenHeight);
    }
    if (right <= header_.left || bottom <= header_.top) return fail("GIF frame: outside the logical screen");
    size_ = {right - header_.left, bottom - header_.top};
    return {};
  }

  pixelSize size() const override { return size_; }

  // The rows go to the sink as colour indexes, which finishRow looks up:
  // those of a frame that is not interlaced as they are read, those of an
  // interlaced one as its last pass completes them.
  Status decode(const imageRegion& region, rowSink& sink) override {
    if (Status fits = checkPictureSize(size_); !fits) return fits;
    return decodeFirstFrame(region, sink);
  }

  std::size_t rowBytes(const imageRegion& region) const override {
    return static_cast<std::size_t>(region.right - region.left);
  }

  const std::uint8_t* finishRow(const imageRegion& region, const std::uint8_t* row, std::uint8_t* rgba) const override {
    palette_.toRgba(row, static_cast<std::size_t>(region.right - region.left), rgba);
    return rgba;
  }

 private:
  // The picture is the frame's own rectangle, cut at the screen's edge:
  // frame column x is picture column x, frame row y picture row y.
  Status decodeFirstFrame(const imageRegion& region, rowSink& sink) {
    if (header_.colourCount == 0) return fail("GIF frame: no colour table");
    if (static_cast<std::int64_t>(header_.width) * header_.height > maxDecodedPixels)
      return fail("GIF frame: unusable size");
    palette_ = gifPalette(header_);
    gifFrameData data = joinGifFrameData(file_, header_.dataStart, gifLzwDecoder::codePadding);
    gifLzwDecoder lzw(header_.minimumCodeSize, std::move(data.bytes), header_.width);
    const int left = static_cast<int>(region.left);
    const auto columns = static_cast<std::size_t>(region.right - region.left);
    const int top = static_cast<int>(region.top), bottom = static_cast<int>(region.bottom);
    // After the frame's last row its data must end with the empty block, as
    // giflib demanded.
    int read = 0;
    const auto readRow = [&]() -> Result<const std::uint8_t*> {
      auto indexes = lzw.nextRow();
      if (!indexes) return indexes.error();
      if (++read == header_.height && !data.terminated) return fail("GIF frame: the data has no end");
      return *indexes + left;
    };

    if (header_.interlaced) {
      // The region's rows come in four passes, so they are kept until the
      // last pass, in which each row completes those above it and the one
      // below, drawn by an earlier pass.
      const pixelBytes kept(columns * static_cast<std::size_t>(bottom - top));
      if (kept.empty()) return fail("GIF frame: not enough memory for the picture");
      const auto keptRow = [&](int y) { return kept.data() + static_cast<std::size_t>(y) * columns; };
      int handed = 0;
      const auto handOn = [&](int rows) {
        for (; handed < rows; ++handed) std::memcpy(sink.rowAt(handed), keptRow(handed), columns);
        sink.rowsDone(rows);
      };
      static constexpr int start[] = {0, 4, 2, 1};
      static constexpr int step[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (int y = start[pass]; y < header_.height; y += step[pass]) {
          auto indexes = readRow();
          if (!indexes) return indexes.error();
          if (y >= top && y < bottom) std::memcpy(keptRow(y - top), *indexes, columns);
          const int complete = std::min(y + 2, bottom) - top;
          if (pass == 3 && complete > handed) handOn(complete);
        }
      }
      if (bottom - top > handed) handOn(bottom - top);
      return {};
    }
    // Rows below the screen are never shown, so reading stops there.
    for (int y = 0; y < size_.height; ++y) {
      auto indexes = readRow();
      if (!indexes) return indexes.error();
      if (y < top || y >= bottom) continue;
      std::memcpy(sink.rowAt(y - top), *indexes, columns);
      sink.rowsDone(y + 1 - top);
    }
    return {};
  }

  std::span<const std::uint8_t> file_;
  gifFrameHeader header_;
  pixelSize size_;
  gifPalette palette_;  // set before the first row goes to the sink
};

}  // namespace

Result<std::unique_ptr<imageDecoder>> openGifDecoder(std::span<const std::uint8_t> file) {
  auto decoder = std::make_unique<gifDecoder>(file);
  if (Status opened = decoder->open(); !opened) return opened.error();
  return std::unique_ptr<imageDecoder>(std::move(decoder));
}

}  // namespace tolvo
