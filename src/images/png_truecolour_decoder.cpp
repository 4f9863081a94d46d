#include "images/png_truecolour_decoder.h"

#include <zlib.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "images/png_filters.h"

namespace tolvo {
namespace {

constexpr std::size_t signatureBytes = 8;
constexpr std::uint32_t maxChunkLength = 0x7fffffff;

std::uint32_t readBigEndian(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

// Walks the consecutive IDAT chunks of a PNG file, checking each CRC.
class idatReader {
 public:
  explicit idatReader(std::span<const std::uint8_t> file) : file_(file), position_(signatureBytes) {}

  // The next IDAT chunk's data; an empty span after the last one. Sets
  // `error` for a malformed or damaged chunk.
  std::span<const std::uint8_t> next(std::string& error) {
    while (position_ + 12 <= file_.size()) {
      const std::uint8_t* chunk = file_.data() + position_;
      const std::uint32_t length = readBigEndian(chunk);
      if (length > maxChunkLength || length > file_.size() - position_ - 12) {
        error = "PNG chunk runs past the end of the file";
        return {};
      }
      const bool isData = std::memcmp(chunk + 4, "IDAT", 4) == 0;
      if (!isData && seenData_) return {};  // the image data has ended
      position_ += 12 + static_cast<std::size_t>(length);
      if (!isData) continue;
      seenData_ = true;
      const auto crc = crc32(crc32(0, nullptr, 0), chunk + 4, length + 4);
      if (crc != readBigEndian(chunk + 8 + length)) {
        error = "PNG image data is damaged (CRC mismatch)";
        return {};
      }
      if (length > 0) return {chunk + 8, length};
    }
    error = "PNG file ends inside the image data";
    return {};
  }

 private:
  std::span<const std::uint8_t> file_;
  std::size_t position_;
  bool seenData_ = false;
};

class pngTruecolourDecoder final : public imageDecoder, private rowFeed {
 public:
  pngTruecolourDecoder(std::span<const std::uint8_t> file, pixelSize size, bool alpha)
      : file_(file),
        size_(size),
        channels_(alpha ? 4 : 3),
        rowBytes_(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(channels_)),
        filters_(static_cast<std::size_t>(size.height)),
        previousRow_(rowBytes_, 0) {}

  pixelSize size() const override { return size_; }

  Status decode(rgbaImage& canvas) override {
    canvas_ = &canvas;
    Status status = inflateRows(canvas);
    if (!status) inflated_.abandon();
    return status;
  }

  rowFeed& rows() override { return *this; }

 private:
  // Where a row's file bytes are inflated to: its own canvas row, at the end,
  // so that RGB can be widened to RGBA in place.
  std::uint8_t* rawRow(rgbaImage& canvas, int y) const { return canvas.row(y) + canvas.stride() - rowBytes_; }

  // The decoding task's half: inflate the filter byte and the scanline of
  // each row, announcing each finished one.
  Status inflateRows(rgbaImage& canvas) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return fail("PNG inflate could not start");
    // The chunk CRCs already guard the compressed data; the stream's own
    // checksum would cost a pass over every inflated byte.
    inflateValidate(&stream, 0);
    std::unique_ptr<z_stream, int (*)(z_stream*)> cleanup(&stream, inflateEnd);

    idatReader chunks(file_);
    std::string error;
    bool streamEnded = false;
    const auto inflateInto = [&](std::uint8_t* out, std::size_t length) -> bool {
      stream.next_out = out;
      stream.avail_out = static_cast<uInt>(length);
      while (stream.avail_out > 0) {
        if (streamEnded) {
          error = "PNG image data ends early";
          return false;
        }
        if (stream.avail_in == 0) {
          const auto data = chunks.next(error);
          if (data.empty()) return false;
          stream.next_in = const_cast<Bytef*>(data.data());
          stream.avail_in = static_cast<uInt>(data.size());
        }
        const int code = inflate(&stream, Z_NO_FLUSH);
        if (code == Z_STREAM_END) streamEnded = true;
        else if (code != Z_OK && code != Z_BUF_ERROR) {
          error = std::string("PNG image data is damaged: ") + (stream.msg ? stream.msg : "inflate failed");
          return false;
        }
      }
      return true;
    };

    for (int y = 0; y < size_.height; ++y) {
      if (consumerFailed_.load(std::memory_order_relaxed)) return fail("PNG image data is damaged");
      if (!inflateInto(&filters_[static_cast<std::size_t>(y)], 1) || !inflateInto(rawRow(canvas, y), rowBytes_))
        return fail(error);
      inflated_.publish(y + 1);
    }
    return {};
  }

  // The consumer's half.
  int awaitRows(int rows) override {
    while (finalRows_ < rows) {
      const int inflated = inflated_.awaitRows(finalRows_ + 1);
      if (inflated < 0) return -1;
      for (; finalRows_ < inflated; ++finalRows_) {
        if (!finishRow(finalRows_)) {
          consumerFailed_.store(true, std::memory_order_relaxed);
          return -1;
        }
      }
    }
    return finalRows_;
  }

  bool finishRow(int y) {
    std::uint8_t* raw = rawRow(*canvas_, y);
    if (!unfilterScanline(filters_[static_cast<std::size_t>(y)], raw, previous_, rowBytes_, channels_)) return false;
    std::uint8_t* out = canvas_->row(y);
    const auto width = static_cast<std::size_t>(size_.width);
    if (channels_ == 4 && rgbaIsOpaque(out, width)) {
      previous_ = out;  // unchanged, so it can serve as the next row's "above"
      return true;
    }
    std::memcpy(previousRow_.data(), raw, rowBytes_);
    previous_ = previousRow_.data();
    if (channels_ == 4) {
      premultiplyAlpha(out, width);
      return true;
    }
    for (std::size_t x = 0; x < width; ++x) {
      out[x * 4] = previous_[x * 3];
      out[x * 4 + 1] = previous_[x * 3 + 1];
      out[x * 4 + 2] = previous_[x * 3 + 2];
      out[x * 4 + 3] = 255;
    }
    return true;
  }

  // Set up front.
  std::span<const std::uint8_t> file_;
  pixelSize size_;
  int channels_;
  std::size_t rowBytes_;
  // Written by the decoding task; read by the consumer once announced.
  std::vector<std::uint8_t> filters_;
  rgbaImage* canvas_ = nullptr;
  rowProgress inflated_;
  std::atomic<bool> consumerFailed_{false};
  // The consumer's own.
  int finalRows_ = 0;
  std::vector<std::uint8_t> previousRow_;
  const std::uint8_t* previous_ = previousRow_.data();
};

}  // namespace

std::unique_ptr<imageDecoder> makePngTruecolourDecoder(std::span<const std::uint8_t> file, pixelSize size, bool alpha) {
  return std::make_unique<pngTruecolourDecoder>(file, size, alpha);
}

}  // namespace tolvo
