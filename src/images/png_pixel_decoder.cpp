#include "images/png_pixel_decoder.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "images/inflater.h"
#include "images/png_filters.h"
#include "platform/processors.h"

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

// Inflates a zlib stream whose inflated size is known exactly. Its Adler-32
// is not checked: the chunk CRCs already guard the compressed bytes.
Status inflateExactly(std::span<const std::uint8_t> stream, std::uint8_t* out, std::size_t size) {
  // The two header bytes: deflate, a window of at most 32 KiB, no preset
  // dictionary, and the check bits.
  if (stream.size() < 2 || (stream[0] & 0x0f) != 8 || (stream[0] >> 4) > 7 || (stream[1] & 0x20) != 0 ||
      ((stream[0] << 8) | stream[1]) % 31 != 0)
    return fail("PNG image data has no valid zlib header");
  return inflateWhole(stream.subspan(2), {out, size});
}

// One of the seven Adam7 passes, or the whole picture when not interlaced:
// the pixels at left + i·stepX, top + j·stepY.
struct pngPass {
  int left, top, stepX, stepY;
  int width, height;  // in pixels; a pass of no pixels has no scanlines
};

std::vector<pngPass> passesOf(const pngLayout& layout) {
  const int width = layout.size.width, height = layout.size.height;
  if (!layout.interlaced) return {{0, 0, 1, 1, width, height}};
  static constexpr std::array<std::array<int, 4>, 7> adam7 = {
      {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};
  std::vector<pngPass> passes;
  for (const auto& [left, top, stepX, stepY] : adam7) {
    const int across = width > left ? (width - left + stepX - 1) / stepX : 0;
    const int down = height > top ? (height - top + stepY - 1) / stepY : 0;
    if (across > 0 && down > 0) passes.push_back({left, top, stepX, stepY, across, down});
  }
  return passes;
}

// Bytes of the inflated image data: each scanline of each pass with its
// filter byte.
std::size_t inflatedBytesOf(const pngLayout& layout) {
  std::size_t total = 0;
  for (const pngPass& pass : passesOf(layout))
    total += (pngScanlineBytes(layout, pass.width) + 1) * static_cast<std::size_t>(pass.height);
  return total;
}

std::atomic<int> stripChoice{0};  // 0: by the processors

// Narrower strips are not worth a task; more strips gain little, the
// inflating before them being one task's work.
constexpr int minStripWidth = 128;
constexpr int maxStrips = 4;
// Rows each strip keeps, so that the first may run this far ahead.
constexpr std::size_t stripRows = 32;

// The unfiltered rows of one strip, row y in slot y % stripRows, and a row
// of zeros for the one above the first; each with the loops' slack.
class stripRing {
 public:
  explicit stripRing(std::size_t bytes)
      : stride_((bytes + scanlineSlack + 63) / 64 * 64), memory_(stride_ * (stripRows + 1), 0) {}

  std::uint8_t* row(int y) { return memory_.data() + (static_cast<std::size_t>(y) % stripRows + 1) * stride_; }
  const std::uint8_t* above(int y) { return y == 0 ? memory_.data() : row(y - 1); }

 private:
  std::size_t stride_;
  std::vector<std::uint8_t> memory_;
};

// Unfiltered scanlines of one pass: a band of them and the one above the
// band, each with the loops' slack after it.
class scanlineRing {
 public:
  explicit scanlineRing(std::size_t bytes)
      : stride_((bytes + scanlineSlack + 63) / 64 * 64), memory_(stride_ * (scanlineBand + 1), 0) {}

  // The scanline above the band (zero before the first band).
  const std::uint8_t* above() const { return slot(aboveSlot_); }
  // Where band scanline k goes.
  std::uint8_t* bandRow(std::size_t k) { return slot((aboveSlot_ + 1 + k) % (scanlineBand + 1)); }
  // Band scanline k becomes the one above the next band.
  void keepAbove(std::size_t k) { aboveSlot_ = (aboveSlot_ + 1 + k) % (scanlineBand + 1); }

 private:
  std::uint8_t* slot(std::size_t index) { return memory_.data() + index * stride_; }
  const std::uint8_t* slot(std::size_t index) const { return memory_.data() + index * stride_; }

  std::size_t stride_;
  std::vector<std::uint8_t> memory_;
  std::size_t aboveSlot_ = 0;
};

// Inflates the whole image data at once, then unfilters it a band of
// scanlines at a time into a small ring and turns each into RGBA in the
// canvas. A picture that is not interlaced announces each finished row so
// that the consumer (the scaler, on the other core) works on it meanwhile.
//
// Without interlacing the inflated scanlines sit at the end of the canvas's
// buffer: canvas row y ends no later than inflated scanline y + 1 begins, so
// writing a band's rows never reaches scanlines not yet read; where the
// scanlines are longer than canvas rows (16-bit samples), the canvas has the
// difference as scratch bytes. An interlaced picture's passes land all over
// the canvas, so their data is inflated elsewhere.
class pngPixelDecoder final : public imageDecoder {
 public:
  pngPixelDecoder(std::span<const std::uint8_t> file, const pngLayout& layout)
      : file_(file),
        layout_(layout),
        inflatedBytes_(inflatedBytesOf(layout)),
        translucent_(pngMayBeTranslucent(layout)) {}

  pixelSize size() const override { return layout_.size; }

  std::size_t scratchBytes() const override {
    if (layout_.interlaced) return 0;
    const std::size_t canvasBytes = static_cast<std::size_t>(layout_.size.width) * 4 * layout_.size.height;
    return (inflatedBytes_ > canvasBytes ? inflatedBytes_ - canvasBytes : 0) + scanlineSlack;
  }

  Status decode(rgbaImage& canvas) override {
    Status status = decodeRows(canvas);
    if (!status) progress_.abandon();
    return status;
  }

  rowFeed& rows() override { return progress_; }

 private:
  Status decodeRows(rgbaImage& canvas) {
    if (Status fits = checkPictureSize(layout_.size); !fits) return fits;
    if (canvas.width() != layout_.size.width || canvas.height() != layout_.size.height ||
        (!layout_.interlaced && canvas.bufferBytes() < inflatedBytes_ + scanlineSlack))
      return fail("PNG decoding: the canvas does not fit the picture");

    std::vector<std::uint8_t> elsewhere;
    std::uint8_t* inflated = nullptr;
    if (layout_.interlaced) {
      elsewhere.resize(inflatedBytes_ + scanlineSlack);
      inflated = elsewhere.data();
    } else {
      inflated = canvas.data() + canvas.bufferBytes() - scanlineSlack - inflatedBytes_;
    }
    {
      std::vector<std::uint8_t> joined;
      auto stream = imageData(file_, joined);
      if (!stream) return stream.error();
      if (Status done = inflateExactly(*stream, inflated, inflatedBytes_); !done) return done;
    }
    std::memset(inflated + inflatedBytes_, 0, scanlineSlack);

    if (const int strips = stripCount(); strips > 1) {
      if (auto done = decodeInStrips(inflated, canvas, strips)) return *done;
    }
    for (const pngPass& pass : passesOf(layout_))
      if (Status done = decodePass(pass, inflated, canvas); !done) return done;
    if (layout_.interlaced) {
      if (translucent_) premultiplyAlpha(canvas.data(), static_cast<std::size_t>(canvas.width()) * canvas.height());
      progress_.publish(canvas.height());
    }
    return {};
  }

  // How many strips the rows are unfiltered in: one for an interlaced
  // picture, one of fewer than eight bits a pixel (whose pixels do not
  // begin on bytes) and one too narrow to share.
  int stripCount() const {
    if (layout_.interlaced || layout_.bitDepth < 8) return 1;
    int strips = stripChoice.load(std::memory_order_relaxed);
    // Each strip and the consumer want a processor.
    if (strips == 0) strips = std::clamp(static_cast<int>(platform::usableProcessors()) - 1, 1, maxStrips);
    return std::clamp(std::min(strips, layout_.size.width / minStripWidth), 1, maxStrips);
  }

  // The rows in strips of the width, a task each: strip i waits for strip
  // i − 1 to finish a band, from whose last pixel it goes on. The last strip
  // runs on this task and also makes the RGBA rows (so that only it writes
  // the canvas, whose rows reach over inflated scanlines only once every
  // strip has read them) and announces them; the others run on helpers and
  // keep stripRows rows, reusing a row's slot once the last strip is past
  // it. Nothing when no helper can be had: nothing has been written then,
  // and one task does it all.
  std::optional<Status> decodeInStrips(const std::uint8_t* data, rgbaImage& canvas, int strips) {
    const int unit = pngFilterUnit(layout_);
    const int width = layout_.size.width, height = layout_.size.height;
    const std::size_t rowBytes = pngScanlineBytes(layout_, width);
    const auto scanline = [&](int y) { return data + static_cast<std::size_t>(y) * (rowBytes + 1); };
    // The last strip also makes the rows, so it is the narrower: it counts
    // as four fifths of one of the others.
    struct strip {
      int from = 0, to = 0;   // pixels
      std::size_t lead = 0;   // bytes at the start of each row: the pixel before `from`, from strip i − 1
      std::size_t bytes = 0;  // of each row, the lead included
      std::unique_ptr<stripRing> rows;
      rowProgress done;
    };
    std::vector<strip> parts(static_cast<std::size_t>(strips));
    const double share = width / (strips - 0.2);
    for (int i = 0; i < strips; ++i) {
      strip& part = parts[static_cast<std::size_t>(i)];
      part.from = i == 0 ? 0 : parts[static_cast<std::size_t>(i) - 1].to;
      part.to = i + 1 == strips ? width : static_cast<int>(share * (i + 1));
      part.lead = i == 0 ? 0 : static_cast<std::size_t>(unit);
      part.bytes = part.lead + static_cast<std::size_t>(part.to - part.from) * unit;
      part.rows = std::make_unique<stripRing>(part.bytes);
    }
    strip& last = parts.back();

    // Unfilters one band of a strip once the strip before it is done with it.
    const auto unfilterStripBand = [&](strip& part, strip* before, int first, int count) {
      if (before && before->done.awaitRows(first + count) < 0) return false;
      std::array<filteredScanline, scanlineBand> band;
      for (int k = 0; k < count; ++k)
        band[static_cast<std::size_t>(k)] = {
            scanline(first + k)[0], scanline(first + k) + 1 + static_cast<std::size_t>(part.from) * unit - part.lead,
            part.rows->row(first + k)};
      return unfilterScanlines({band.data(), static_cast<std::size_t>(count)}, part.rows->above(first), part.bytes,
                               unit, part.lead);
    };
    const auto helperStrip = [&](std::size_t i) {
      strip& part = parts[i];
      strip& next = parts[i + 1];
      for (int first = 0; first < height; first += static_cast<int>(scanlineBand)) {
        const int count = std::min(static_cast<int>(scanlineBand), height - first);
        // The rows whose slots these take must be done with on every
        // strip after this one, the row above the last strip's next band
        // included.
        const int needed = first + count - static_cast<int>(stripRows) + 1;
        if ((needed > 0 && last.done.awaitRows(needed) < 0) ||
            !unfilterStripBand(part, i == 0 ? nullptr : &parts[i - 1], first, count)) {
          part.done.abandon();
          return;
        }
        for (int k = 0; k < count; ++k)
          std::memcpy(next.rows->row(first + k), part.rows->row(first + k) + part.bytes - unit,
                      static_cast<std::size_t>(unit));
        part.done.publish(first + count);
      }
    };
    std::vector<std::thread> helpers;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      try {
        helpers.emplace_back(helperStrip, i);
      } catch (const std::system_error&) {
        last.done.abandon();
        for (std::thread& helper : helpers) helper.join();
        return std::nullopt;
      }
    }

    Status status;
    for (int first = 0; first < height; first += static_cast<int>(scanlineBand)) {
      const int count = std::min(static_cast<int>(scanlineBand), height - first);
      if (!unfilterStripBand(last, &parts[parts.size() - 2], first, count)) {
        status = fail("PNG row filter unknown");
        break;
      }
      for (int k = 0; k < count; ++k) {
        std::uint8_t* row = canvas.row(first + k);
        for (strip& part : parts)
          pngScanlineToRgba(layout_, part.rows->row(first + k) + part.lead, part.to - part.from,
                            row + static_cast<std::size_t>(part.from) * 4);
        if (translucent_) premultiplyAlpha(row, static_cast<std::size_t>(width));
      }
      last.done.publish(first + count);
      progress_.publish(first + count);
    }
    if (!status) last.done.abandon();
    for (std::thread& helper : helpers) helper.join();
    return status;
  }

  // Unfilters the pass's scanlines from `data` on and puts its pixels into
  // the canvas; `data` moves past the pass.
  Status decodePass(const pngPass& pass, std::uint8_t*& data, rgbaImage& canvas) {
    const std::size_t bytes = pngScanlineBytes(layout_, pass.width);
    const bool direct = pass.stepX == 1;
    scanlineRing ring(bytes);
    std::vector<std::uint8_t> spread(direct ? 0 : static_cast<std::size_t>(pass.width) * 4);
    std::array<filteredScanline, scanlineBand> band;
    for (int first = 0; first < pass.height; first += static_cast<int>(scanlineBand)) {
      const std::size_t count = std::min<std::size_t>(scanlineBand, static_cast<std::size_t>(pass.height - first));
      for (std::size_t k = 0; k < count; ++k) {
        band[k] = {data[0], data + 1, ring.bandRow(k)};
        data += bytes + 1;
      }
      if (!unfilterScanlines({band.data(), count}, ring.above(), bytes, pngFilterUnit(layout_)))
        return fail("PNG row filter unknown");
      for (std::size_t k = 0; k < count; ++k) {
        const int y = pass.top + (first + static_cast<int>(k)) * pass.stepY;
        if (direct) {
          std::uint8_t* row = canvas.row(y);
          pngScanlineToRgba(layout_, band[k].row, pass.width, row);
          if (!layout_.interlaced && translucent_) premultiplyAlpha(row, static_cast<std::size_t>(pass.width));
        } else {
          pngScanlineToRgba(layout_, band[k].row, pass.width, spread.data());
          std::uint8_t* row = canvas.row(y);
          for (int i = 0; i < pass.width; ++i)
            std::memcpy(row + static_cast<std::size_t>(pass.left + i * pass.stepX) * 4,
                        spread.data() + static_cast<std::size_t>(i) * 4, 4);
        }
      }
      ring.keepAbove(count - 1);
      if (!layout_.interlaced) progress_.publish(first + static_cast<int>(count));
    }
    return {};
  }

  std::span<const std::uint8_t> file_;
  pngLayout layout_;
  std::size_t inflatedBytes_;
  bool translucent_;  // whether the rows need premultiplying
  rowProgress progress_;
};

}  // namespace

std::unique_ptr<imageDecoder> makePngPixelDecoder(std::span<const std::uint8_t> file, const pngLayout& layout) {
  return std::make_unique<pngPixelDecoder>(file, layout);
}

void choosePngStrips(int strips) { stripChoice.store(std::max(strips, 0), std::memory_order_relaxed); }

}  // namespace tolvo
