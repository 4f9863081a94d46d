#include "images/png_pixel_decoder.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "images/inflater.h"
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

// The deflate stream inside the image data's zlib stream, after its two
// header bytes: deflate, a window of at most 32 KiB, no preset dictionary,
// and the check bits. Its Adler-32 at the end is not checked: the chunk
// CRCs already guard the compressed bytes.
Result<std::span<const std::uint8_t>> deflateStream(std::span<const std::uint8_t> zlib) {
  if (zlib.size() < 2 || (zlib[0] & 0x0f) != 8 || (zlib[0] >> 4) > 7 || (zlib[1] & 0x20) != 0 ||
      ((zlib[0] << 8) | zlib[1]) % 31 != 0)
    return fail("PNG image data has no valid zlib header");
  return zlib.subspan(2);
}

// The window a picture that is not interlaced is inflated through: a
// chunk of a few hundred KiB decodes as fast as inflating it whole, and
// holds a band of scanlines of the widest picture.
constexpr std::size_t inflateChunkBytes = std::size_t{256} << 10;
static_assert(windowedInflater::pieceSlack >= scanlineSlack, "the unfilter loops read past each scanline");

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

// Whether the scanlines of a picture that is not interlaced may be better
// turned into RGBA on the decoding task: those of colour tables (palette,
// grey of at most 8 bits), whose inflating and unfiltering take a fraction
// of what the scaling task does with the rows.
bool colourTableRows(const pngLayout& layout) {
  if (layout.interlaced) return false;
  return layout.colourType == pngColourType::palette ||
         (layout.colourType == pngColourType::grey && layout.bitDepth <= 8);
}

// The widest region whose colour-table rows go across as RGBA: wider rows
// make the ring between the tasks outgrow a core's cache, and fetching
// them costs the scaling task more time than it saves.
constexpr std::int64_t widestRgbaWhileDecoding = 2048;

// The layout with its colour table premultiplied, which then makes
// premultiplied RGBA at once.
pngLayout premultipliedColours(pngLayout layout) {
  premultiplyAlpha(layout.colours[0].data(), layout.colours.size());
  return layout;
}

// A picture that is not interlaced is inflated through a small window a
// band of scanlines at a time, each band unfiltered into a small ring, and
// the region's scanlines go to the sink: as RGBA for colour tables, else
// as they are, for the sink's taker to turn into RGBA. An interlaced one's
// passes land all over the picture, so it is inflated whole and put
// together, in RGBA, before its region goes to the sink.
class pngPixelDecoder final : public imageDecoder {
 public:
  pngPixelDecoder(std::span<const std::uint8_t> file, const pngLayout& layout)
      : file_(file),
        layout_(layout),
        inflatedBytes_(inflatedBytesOf(layout)),
        translucent_(pngMayBeTranslucent(layout)),
        colourTableRows_(colourTableRows(layout)),
        premultiplied_(premultipliedColours(layout)) {}

  pixelSize size() const override { return layout_.size; }

  // A whole scanline, with the loops' slack, whose region part finishRow
  // turns into RGBA; RGBA of the region's width when that was done already.
  std::size_t rowBytes(const imageRegion& region) const override {
    if (layout_.interlaced || rgbaWhileDecoding(region)) return imageDecoder::rowBytes(region);
    return pngScanlineBytes(layout_, layout_.size.width) + scanlineSlack;
  }

  const std::uint8_t* finishRow(const imageRegion& region, const std::uint8_t* row, std::uint8_t* rgba) const override {
    if (layout_.interlaced || rgbaWhileDecoding(region)) return row;
    const auto width = static_cast<int>(region.right - region.left);
    pngScanlineToRgba(layout_, row, static_cast<int>(region.left), width, rgba);
    if (translucent_) premultiplyAlpha(rgba, static_cast<std::size_t>(width));
    return rgba;
  }

  Status decode(const imageRegion& region, rowSink& sink) override {
    if (Status fits = checkPictureSize(layout_.size); !fits) return fits;
    std::vector<std::uint8_t> joined;
    auto data = imageData(file_, joined);
    if (!data) return data.error();
    auto stream = deflateStream(*data);
    if (!stream) return stream.error();
    if (!layout_.interlaced) return decodeRows(*stream, region, sink);

    // Uninitialised: the inflater writes every byte.
    const pixelBytes inflated(inflatedBytes_ + scanlineSlack);
    rgbaImage picture = rgbaImage::tryAllocate(layout_.size.width, layout_.size.height);
    if (inflated.empty() || picture.empty()) return fail("PNG decoding: not enough memory for the picture");
    if (Status done = inflateWhole(*stream, {inflated.data(), inflatedBytes_}); !done) return done;
    std::memset(inflated.data() + inflatedBytes_, 0, scanlineSlack);
    const std::uint8_t* next = inflated.data();
    const auto pull = [&](std::size_t bytes) -> Result<const std::uint8_t*> {
      const std::uint8_t* piece = next;
      next += bytes;
      return piece;
    };
    for (const pngPass& pass : passesOf(layout_))
      if (Status done = decodePass(pass, pull, picture); !done) return done;
    if (translucent_) premultiplyAlpha(picture.data(), static_cast<std::size_t>(picture.width()) * picture.height());
    putRegionRows(picture.view(), region, 0, picture.height(), sink);
    return {};
  }

 private:
  bool rgbaWhileDecoding(const imageRegion& region) const {
    return colourTableRows_ && region.right - region.left <= widestRgbaWhileDecoding;
  }

  // Unfilters the scanlines of one pass a band at a time, each band's
  // filtered bytes from `pull` (the next bytes of the inflated data, with
  // scanlineSlack readable after them), and hands each scanline to `place`
  // with its row in the pass. `bandDone` follows each band with the rows
  // done so far.
  template <typename pullBytes, typename placeScanline, typename afterBand>
  Status unfilterPass(const pngPass& pass, const pullBytes& pull, const placeScanline& place,
                      const afterBand& bandDone) {
    const std::size_t bytes = pngScanlineBytes(layout_, pass.width);
    scanlineRing ring(bytes);
    std::array<filteredScanline, scanlineBand> band;
    for (int first = 0; first < pass.height; first += static_cast<int>(scanlineBand)) {
      const std::size_t count = std::min<std::size_t>(scanlineBand, static_cast<std::size_t>(pass.height - first));
      auto pulled = pull(count * (bytes + 1));
      if (!pulled) return pulled.error();
      const std::uint8_t* data = *pulled;
      for (std::size_t k = 0; k < count; ++k) {
        band[k] = {data[0], data + 1, ring.bandRow(k)};
        data += bytes + 1;
      }
      if (!unfilterScanlines({band.data(), count}, ring.above(), bytes, pngFilterUnit(layout_)))
        return fail("PNG row filter unknown");
      for (std::size_t k = 0; k < count; ++k) place(first + static_cast<int>(k), band[k].row);
      ring.keepAbove(count - 1);
      bandDone(first + static_cast<int>(count));
    }
    return {};
  }

  // A picture that is not interlaced, inflated through a window a band at
  // a time: the scanlines of the region go to the sink, band by band, and
  // only the window and a few scanlines are held.
  Status decodeRows(std::span<const std::uint8_t> stream, const imageRegion& region, rowSink& sink) {
    const int top = static_cast<int>(region.top), bottom = static_cast<int>(region.bottom);
    const std::size_t bytes = rowBytes(region);
    const int left = static_cast<int>(region.left), width = static_cast<int>(region.right - region.left);
    const bool rgba = rgbaWhileDecoding(region);
    const pngPass whole{0, 0, 1, 1, layout_.size.width, layout_.size.height};
    const std::size_t bandBytes = (pngScanlineBytes(layout_, whole.width) + 1) * scanlineBand;
    auto inflater = windowedInflater::open(stream, inflatedBytes_, std::max(inflateChunkBytes, bandBytes));
    if (!inflater) return inflater.error();
    const auto pull = [&](std::size_t piece) -> Result<const std::uint8_t*> {
      auto pulled = inflater->pull(piece);
      if (!pulled) return pulled.error();
      return pulled->data();
    };
    Status unfiltered = unfilterPass(
        whole, pull,
        [&](int y, const std::uint8_t* scanline) {
          if (y < top || y >= bottom) return;
          if (rgba) pngScanlineToRgba(premultiplied_, scanline, left, width, sink.rowAt(y - top));
          else std::memcpy(sink.rowAt(y - top), scanline, bytes);
        },
        [&](int rows) {
          if (rows > top) sink.rowsDone(std::min(rows, bottom) - top);
        });
    if (!unfiltered) return unfiltered;
    return inflater->finish();
  }

  // Puts the pixels of an interlaced pass into the picture.
  template <typename pullBytes>
  Status decodePass(const pngPass& pass, const pullBytes& pull, rgbaImage& picture) {
    std::vector<std::uint8_t> spread(static_cast<std::size_t>(pass.width) * 4);
    return unfilterPass(
        pass, pull,
        [&](int j, const std::uint8_t* scanline) {
          pngScanlineToRgba(layout_, scanline, 0, pass.width, spread.data());
          std::uint8_t* row = picture.row(pass.top + j * pass.stepY);
          for (int i = 0; i < pass.width; ++i)
            std::memcpy(row + static_cast<std::size_t>(pass.left + i * pass.stepX) * 4,
                        spread.data() + static_cast<std::size_t>(i) * 4, 4);
        },
        [](int) {});
  }

  std::span<const std::uint8_t> file_;
  pngLayout layout_;
  std::size_t inflatedBytes_;
  bool translucent_;  // whether the rows need premultiplying
  bool colourTableRows_;
  pngLayout premultiplied_;  // for rows turned into RGBA while decoding
};

}  // namespace

std::unique_ptr<imageDecoder> makePngPixelDecoder(std::span<const std::uint8_t> file, const pngLayout& layout) {
  return std::make_unique<pngPixelDecoder>(file, layout);
}

}  // namespace tolvo
