// JPEG (baseline and progressive): the header through the TurboJPEG API,
// the rows through libjpeg-turbo's row interface, one at a time as the
// library decodes them, with TurboJPEG's settings. A progressive file's
// scans are held by the library until its last, as their format demands.
#include <turbojpeg.h>

#include <cstring>
#include <string>
#include <vector>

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
  jpegDecoder(std::span<const std::uint8_t> file, pixelSize size) : file_(file), size_(size) {}

  pixelSize size() const override { return size_; }

  Status decode(const imageRegion& region, rowSink& sink) override {
    if (Status fits = checkPictureSize(size_); !fits) return fits;
    jpegReading reading;
    jpeg_decompress_struct& info = reading.info;
    reading.failures.attempt([&] {
      jpeg_create_decompress(&info);
      info.progress = &reading.progress;
      jpeg_mem_src(&info, file_.data(), static_cast<unsigned long>(file_.size()));
      jpeg_read_header(&info, TRUE);
      info.out_color_space = JCS_EXT_RGBA;
      jpeg_start_decompress(&info);
    });
    if (reading.failures.broken) return reading.failure();
    if (static_cast<int>(info.output_width) != size_.width || static_cast<int>(info.output_height) != size_.height)
      return fail("JPEG decoding failed: the frame differs from its header");

    const int top = static_cast<int>(region.top), bottom = static_cast<int>(region.bottom);
    const auto left = static_cast<std::size_t>(region.left) * 4;
    const auto bytes = static_cast<std::size_t>(region.right - region.left) * 4;
    const bool wholeRows = bytes == static_cast<std::size_t>(size_.width) * 4;
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(size_.width) * 4);
    // Every row is decoded, the region's kept: damage below it fails the
    // picture too.
    for (int y = 0; y < size_.height; ++y) {
      const bool kept = y >= top && y < bottom;
      JSAMPROW row = kept && wholeRows ? sink.rowAt(y - top) : scratch.data();
      reading.failures.attempt([&] { jpeg_read_scanlines(&info, &row, 1); });
      if (reading.failures.broken) return reading.failure();
      if (!kept) continue;
      if (!wholeRows) std::memcpy(sink.rowAt(y - top), scratch.data() + left, bytes);
      sink.rowsDone(y + 1 - top);
    }
    reading.failures.attempt([&] { jpeg_finish_decompress(&info); });
    if (reading.failures.broken) return reading.failure();
    return {};
  }

 private:
  std::span<const std::uint8_t> file_;
  pixelSize size_;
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
