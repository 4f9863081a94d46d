#include "images/png_truecolour_decoder.h"

#include <libdeflate.h>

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

// The compressed image data: the payload of the one IDAT chunk where it
// stays in the file, or of the consecutive ones joined in `joined`. Each
// chunk's CRC is checked.
Result<std::span<const std::uint8_t>> imageData(std::span<const std::uint8_t> file, std::vector<std::uint8_t>& joined) {
  std::vector<std::span<const std::uint8_t>> parts;
  std::size_t total = 0;
  for (std::size_t position = signatureBytes; position + 12 <= file.size();) {
    const std::uint8_t* chunk = file.data() + position;
    const std::uint32_t length = readBigEndian(chunk);
    if (length > maxChunkLength || length > file.size() - position - 12)
      return fail("PNG chunk runs past the end of the file");
    const bool isData = std::memcmp(chunk + 4, "IDAT", 4) == 0;
    if (!isData && !parts.empty()) break;  // the image data has ended
    position += 12 + static_cast<std::size_t>(length);
    if (!isData) continue;
    if (libdeflate_crc32(0, chunk + 4, length + 4) != readBigEndian(chunk + 8 + length))
      return fail("PNG image data is damaged (CRC mismatch)");
    parts.push_back({chunk + 8, length});
    total += length;
  }
  if (parts.empty()) return fail("PNG file ends before the image data");
  if (parts.size() == 1) return parts.front();
  joined.reserve(total);
  for (const auto& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return std::span<const std::uint8_t>(joined);
}

struct decompressorDeleter {
  void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
};

// Inflates a zlib stream whose inflated size is known exactly. Its Adler-32
// is not checked: the chunk CRCs already guard the compressed bytes.
Status inflateExactly(std::span<const std::uint8_t> stream, std::uint8_t* out, std::size_t size) {
  // The two header bytes: deflate, a window of at most 32 KiB, no preset
  // dictionary, and the check bits.
  if (stream.size() < 2 || (stream[0] & 0x0f) != 8 || (stream[0] >> 4) > 7 || (stream[1] & 0x20) != 0 ||
      ((stream[0] << 8) | stream[1]) % 31 != 0)
    return fail("PNG image data has no valid zlib header");
  std::unique_ptr<libdeflate_decompressor, decompressorDeleter> decompressor(libdeflate_alloc_decompressor());
  if (!decompressor) return fail("PNG inflate could not start");
  switch (libdeflate_deflate_decompress(decompressor.get(), stream.data() + 2, stream.size() - 2, out, size, nullptr)) {
    case LIBDEFLATE_SUCCESS: return {};
    case LIBDEFLATE_SHORT_OUTPUT: return fail("PNG image data ends early");
    case LIBDEFLATE_INSUFFICIENT_SPACE: return fail("PNG image data is longer than the picture");
    default: return fail("PNG image data is damaged");
  }
}

// Inflates the whole image data at once into the canvas's own memory, then
// undoes the row filters top to bottom, announcing each finished row so that
// the consumer (the scaler, on the other core) works on it meanwhile.
//
// The inflated rows (a filter byte, then the pixels as the file stores them)
// sit at the end of the canvas's buffer; each row is unfiltered into its own
// canvas row (RGBA) or in place and then widened to it (RGB). A canvas row
// begins at or before its inflated row, so no byte is overwritten before it
// was read. RGBA rows are a byte longer
// than canvas rows, so the canvas has one scratch byte per row.
class pngTruecolourDecoder final : public imageDecoder {
 public:
  pngTruecolourDecoder(std::span<const std::uint8_t> file, pixelSize size, bool alpha)
      : file_(file), size_(size), channels_(alpha ? 4 : 3) {}

  pixelSize size() const override { return size_; }
  std::size_t scratchBytes() const override { return channels_ == 4 ? static_cast<std::size_t>(size_.height) : 0; }

  Status decode(rgbaImage& canvas) override {
    Status status = decodeRows(canvas);
    if (!status) progress_.abandon();
    return status;
  }

  rowFeed& rows() override { return progress_; }

 private:
  Status decodeRows(rgbaImage& canvas) {
    if (Status fits = checkPictureSize(size_); !fits) return fits;
    const auto width = static_cast<std::size_t>(size_.width);
    const std::size_t rowBytes = width * static_cast<std::size_t>(channels_);
    const std::size_t inflatedBytes = (rowBytes + 1) * static_cast<std::size_t>(size_.height);
    if (canvas.width() != size_.width || canvas.height() != size_.height || canvas.bufferBytes() < inflatedBytes)
      return fail("PNG decoding: the canvas does not fit the picture");

    std::vector<std::uint8_t> joined;
    auto stream = imageData(file_, joined);
    if (!stream) return stream.error();
    std::uint8_t* inflated = canvas.data() + canvas.bufferBytes() - inflatedBytes;
    if (Status done = inflateExactly(*stream, inflated, inflatedBytes); !done) return done;
    std::vector<std::uint8_t>().swap(joined);

    // The unfiltered row above, as the file stores it: the canvas row itself
    // while rows are opaque RGBA, else a copy.
    std::vector<std::uint8_t> above(rowBytes, 0);
    const std::uint8_t* previous = above.data();
    for (int y = 0; y < size_.height; ++y) {
      std::uint8_t* line = inflated + static_cast<std::size_t>(y) * (rowBytes + 1);
      std::uint8_t* out = canvas.row(y);
      // RGBA rows are unfiltered straight into their canvas row, RGB rows in
      // place before they are widened.
      std::uint8_t* unfiltered = channels_ == 4 ? out : line + 1;
      if (!unfilterScanline(line[0], line + 1, unfiltered, previous, rowBytes, channels_))
        return fail("PNG row filter unknown");
      if (channels_ == 4) {
        if (rgbaIsOpaque(out, width)) {
          previous = out;
        } else {
          std::memcpy(above.data(), out, rowBytes);
          previous = above.data();
          premultiplyAlpha(out, width);
        }
      } else {
        std::memcpy(above.data(), line + 1, rowBytes);
        previous = above.data();
        for (std::size_t x = 0; x < width; ++x) {
          out[x * 4] = previous[x * 3];
          out[x * 4 + 1] = previous[x * 3 + 1];
          out[x * 4 + 2] = previous[x * 3 + 2];
          out[x * 4 + 3] = 255;
        }
      }
      progress_.publish(y + 1);
    }
    return {};
  }

  std::span<const std::uint8_t> file_;
  pixelSize size_;
  int channels_;
  rowProgress progress_;
};

}  // namespace

std::unique_ptr<imageDecoder> makePngTruecolourDecoder(std::span<const std::uint8_t> file, pixelSize size, bool alpha) {
  return std::make_unique<pngTruecolourDecoder>(file, size, alpha);
}

}  // namespace tolvo
