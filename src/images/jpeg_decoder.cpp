// JPEG (baseline and progressive): the header through the TurboJPEG API,
// the rows through libjpeg-turbo's row interface, one at a time as the
// library decodes them, with TurboJPEG's settings. A progressive file's
// scans are held by the library until its last, as their format demands.
// Only a region's rows and columns get pixels made; the data of the rest
// is read all the same, so that damage anywhere fails the picture.
#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "images/decode_reduction.h"
#include "images/image_decoder.h"
#include "images/jpeg_library.h"

namespace tolvo {
namespace {

struct handleDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using turboHandle = std::unique_ptr<void, handleDeleter>;

Error turboError(const char* what, tjhandle handle) { return fail(std::string(what) + ": " + tjGetErrorStr2(handle)); }

// A crafted progressive file of thousands of scans would take minutes.
constexpr int maxJpegScans = 500;

void limitScans(j_common_ptr common) {
  if (common->is_decompressor && reinterpret_cast<j_decompress_ptr>(common)->input_scan_number > maxJpegScans)
    jpegFailures::failWith(common, "Progressive JPEG image has more than 500 scans");
}

// One decoding of a file, given back to the library at the end.
struct jpegReading {
  jpeg_decompress_struct info{};
  jpegFailures failures;
  jpeg_progress_mgr progress{};

  jpegReading() {
    // Warnings (a truncated or corrupt stream) count as failures: the
    // library would otherwise fill the missing part with grey.
    failures.warningsFail = true;
    failures.watch(*reinterpret_cast<jpeg_common_struct*>(&info));
    progress.progress_monitor = limitScans;
  }
  ~jpegReading() { jpeg_destroy_decompress(&info); }
  jpegReading(const jpegReading&) = delete;
  jpegReading& operator=(const jpegReading&) = delete;

  Error failure() const { return fail(std::string("JPEG decoding failed: ") + failures.reason); }
};

// The rows are opaque RGBA, premultiplied as they are.
class jpegDecoder final : public imageDecoder {
 public:
  jpegDecoder(std::span<const std::uint8_t> file, pixelSize size) : file_(file), whole_(size) {}

  pixelSize size() const override { return reducedSize(whole_, factor_); }

  // The library's DCT scaling: each block's lowest frequencies make a
  // smaller block, so the pixels left out are never computed.
  bool reduceBy(int factor) override {
    if (factor != 2 && factor != 4 && factor != 8) return false;
    factor_ = factor;
    return true;
  }

  Status decode(const imageRegion& region, rowSink& sink) override {
    if (Status fits = checkPictureSize(whole_); !fits) return fits;
    const pixelSize size = this->size();
    jpegReading reading;
    jpeg_decompress_struct& info = reading.info;
    reading.failures.attempt([&] {
      jpeg_create_decompress(&info);
      info.progress = &reading.progress;
      jpeg_mem_src(&info, file_.data(), static_cast<unsigned long>(file_.size()));
      jpeg_read_header(&info, TRUE);
      info.out_color_space = JCS_EXT_RGBA;
      info.scale_num = 1;
      info.scale_denom = static_cast<unsigned>(factor_);
      jpeg_start_decompress(&info);
    });
    if (reading.failures.broken) return reading.failure();
    if (static_cast<int>(info.output_width) != size.width || static_cast<int>(info.output_height) != size.height)
      return fail("JPEG decoding failed: the frame differs from its header");

    // The library decodes whole blocks from a column it aligns itself and
    // smooths subsampled colour with the samples beside each pixel: a column
    // more on the left and two on the right keep the region's edge pixels
    // those of the whole row.
    JDIMENSION first = static_cast<JDIMENSION>(region.left > 0 ? region.left - 1 : 0);
    JDIMENSION width = static_cast<JDIMENSION>(std::min<std::int64_t>(size.width, region.right + 2)) - first;
    reading.failures.attempt([&] { jpeg_crop_scanline(&info, &first, &width); });
    if (reading.failures.broken) return reading.failure();
    const bool wholeRows =
        first == static_cast<JDIMENSION>(region.left) && width == static_cast<JDIMENSION>(region.right - region.left);
    const auto skipped = static_cast<std::size_t>(region.left - first) * 4;
    const auto bytes = static_cast<std::size_t>(region.right - region.left) * 4;
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(width) * 4);

    const auto top = static_cast<JDIMENSION>(region.top), bottom = static_cast<JDIMENSION>(region.bottom);
    const auto height = static_cast<JDIMENSION>(size.height);
    JDIMENSION read = 0;
    reading.failures.attempt([&] { jpeg_skip_scanlines(&info, top); });
    for (JDIMENSION y = top; y < bottom && !reading.failures.broken; ++y) {
      JSAMPROW row = wholeRows ? sink.rowAt(static_cast<int>(y - top)) : scratch.data();
      reading.failures.attempt([&] { read = jpeg_read_scanlines(&info, &row, 1); });
      if (reading.failures.broken) break;
      if (read != 1) return fail("JPEG decoding failed: the picture ended early");
      if (!wholeRows) std::memcpy(sink.rowAt(static_cast<int>(y - top)), scratch.data() + skipped, bytes);
      const int done = static_cast<int>(y + 1 - top);
      if (done % rowsAheadOfDone == 0 || y + 1 == bottom) sink.rowsDone(done);
    }
    // The data of the rows below is still read, without making their
    // pixels, so that damage there fails the picture too: skipping to the
    // very end would not read it.
    if (bottom < height) {
      JSAMPROW last = scratch.data();
      reading.failures.attempt([&] {
        jpeg_skip_scanlines(&info, height - 1 - bottom);
        read = jpeg_read_scanlines(&info, &last, 1);
      });
      if (!reading.failures.broken && read != 1) return fail("JPEG decoding failed: the picture ended early");
    }
    reading.failures.attempt([&] { jpeg_finish_decompress(&info); });
    if (reading.failures.broken) return reading.failure();
    return {};
  }

 private:
  std::span<const std::uint8_t> file_;
  pixelSize whole_;
  int factor_ = 1;
};

}  // namespace

Result<std::unique_ptr<imageDecoder>> openJpegDecoder(std::span<const std::uint8_t> file) {
  turboHandle handle(tjInitDecompress());
  if (!handle) return fail("JPEG decoder could not start");
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(handle.get(), file.data(), file.size(), &width, &height, &subsampling, &colourspace) != 0)
    return turboError("JPEG header", handle.get());
  // CMYK pictures would need a colour-management system to become RGB.
  if (colourspace == TJCS_CMYK || colourspace == TJCS_YCCK) return fail("JPEG header: CMYK pictures are not handled");
  return std::unique_ptr<imageDecoder>(new jpegDecoder(file, {width, height}));
}

}  // namespace tolvo
