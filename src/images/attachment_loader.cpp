#include "images/attachment_loader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "images/catmull_rom.h"
#include "images/fit.h"
#include "images/image_decoder.h"
#include "images/image_path.h"
#include "images/jpeg_encoder.h"
#include "images/row_handoff.h"
#include "util/base64.h"
#include "util/paths.h"

namespace tolvo {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t headerProbeBytes = 64 * 1024;

Error notSupported(const std::string& name) {
  return fail(name + " is not a supported image (PNG, JPEG, WebP or GIF)");
}

Error imageTooLarge(const std::string& name) { return fail(name + " is larger than 10 MB — resize it first"); }

std::string lastOpenError() { return std::generic_category().message(errno); }

// Appends the file's next bytes to `data` until it holds `upTo` bytes or the
// file ends; false on a read error. The first read fills what `data` has
// reserved (the expected size), so a file of known size is read at once.
bool readMore(std::ifstream& file, std::vector<std::uint8_t>& data, std::size_t upTo) {
  while (data.size() < upTo) {
    const std::size_t had = data.size();
    data.resize(std::min(upTo, std::max({had * 2, headerProbeBytes, data.capacity()})));
    file.read(reinterpret_cast<char*>(data.data() + had), static_cast<std::streamsize>(data.size() - had));
    data.resize(had + static_cast<std::size_t>(file.gcount()));
    if (file.bad()) return false;
    if (!file) break;
  }
  return true;
}

std::atomic<bool> scalerTaskAllowed{true};

// Decodes the region and, when it must shrink, turns its rows into RGBA and
// scales them as they come: on a task of its own when one can be had, so
// that this overlaps the decoding, else on the decoding task row by row.
// Either way only a few rows of the picture are held at a time, and a
// failure leaves nothing.
Result<rgbaImage> decodeFitted(imageDecoder& decoder, const imageRegion& area, pixelSize areaSize, pixelSize target) {
  if (target.width == areaSize.width && target.height == areaSize.height) return decodeRegion(decoder, area);
  rowHandoff handoff(areaSize.height, decoder.rowBytes(area));
  const pixelBytes rgba(static_cast<std::size_t>(areaSize.width) * 4);
  if (!handoff.allocated() || rgba.empty()) return fail("not enough memory for the picture's rows");
  streamingResample resample(areaSize, target);
  const rowHandoff::taker scale = [&](const std::uint8_t* row) {
    resample.addRow(decoder.finishRow(area, row, rgba.data()));
  };
  std::thread scaler;
  if (scalerTaskAllowed.load(std::memory_order_relaxed)) {
    try {
      scaler = std::thread([&] { handoff.drain(scale); });
    } catch (const std::system_error&) {
      // No second task to be had: the decoding task scales too.
    }
  }
  if (!scaler.joinable()) handoff.takeOnDecoderTask(scale);
  const Status decoded = decoder.decode(area, handoff);
  handoff.close();
  if (scaler.joinable()) scaler.join();
  if (!decoded) return decoded.error();
  if (!handoff.complete()) return fail("the image data is damaged");
  return resample.take();
}

}  // namespace

Result<imageAttachment> loadImageAttachmentCrop(std::string_view path, const imageRegion& region) {
  const std::string tidied = trimPath(path);
  const fs::path file = pathFromUtf8(tidied);
  std::error_code error;
  const fs::file_status status = fs::status(file, error);
  if (error) return fail("cannot read " + tidied + ": " + error.message());
  if (fs::is_directory(status)) return fail(tidied + " is a directory, not an image");
  const std::string name = baseName(tidied);
  std::size_t expectedSize = 0;
  if (fs::is_regular_file(status)) {
    const std::uintmax_t size = fs::file_size(file, error);
    if (error) return fail("cannot read " + tidied + ": " + error.message());
    if (size > maxImageFileBytes) return imageTooLarge(name);
    expectedSize = static_cast<std::size_t>(size);
  }

  std::vector<std::uint8_t> bytes;
  {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return fail("cannot read " + tidied + ": " + lastOpenError());
    // Devices and pipes have no size to check beforehand, so the limit also
    // holds while reading.
    bytes.reserve(expectedSize + 1);
    if (!readMore(stream, bytes, maxImageFileBytes + 1)) return fail("cannot read " + tidied + ": " + lastOpenError());
  }
  if (bytes.size() > maxImageFileBytes) return imageTooLarge(name);
  return imageAttachmentFromBytes(bytes, name, region);
}

Result<imageAttachment> imageAttachmentFromBytes(std::span<const std::uint8_t> bytes, const std::string& name,
                                                 const imageRegion& region) {
  if (bytes.size() > maxImageFileBytes) return imageTooLarge(name);
  auto decoder = openImageDecoder(bytes);
  if (!decoder) return notSupported(name);
  const pixelSize size = (*decoder)->size();
  if (!checkPictureSize(size)) return notSupported(name);

  const imageRegion whole{0, 0, size.width, size.height};
  const imageRegion area = region.empty() ? whole : intersectRegion(region, size);
  const pixelSize areaSize{static_cast<int>(area.right - area.left), static_cast<int>(area.bottom - area.top)};
  const pixelSize target = fittedSize(areaSize, maxImageEdge);

  if (area.empty()) return fail("the requested region is outside the image");
  auto picture = decodeFitted(**decoder, area, areaSize, target);
  if (!picture) return notSupported(name);

  const rgbaView sent = picture->view();
  auto encoded = encodeJpeg(sent, attachmentJpegQuality);
  if (!encoded) return fail("could not encode " + name + ": " + encoded.error().message);
  if (encoded->size() > maxEncodedImageBytes) return fail(name + " is still too large after resizing");

  imageAttachment attachment;
  static constexpr std::string_view prefix = "data:image/jpeg;base64,";
  attachment.DataURL.reserve(prefix.size() + base64Length(encoded->size()));
  attachment.DataURL.append(prefix);
  appendBase64(attachment.DataURL, encoded->bytes());
  attachment.Width = sent.width;
  attachment.Height = sent.height;
  attachment.SourceWidth = areaSize.width;
  attachment.SourceHeight = areaSize.height;
  attachment.EncodedBytes = encoded->size();
  attachment.OriginalBytes = bytes.size();
  return attachment;
}

void allowScalerTask(bool allowed) { scalerTaskAllowed.store(allowed, std::memory_order_relaxed); }

Result<loadedImages> loadImageDataURLs(const std::vector<std::string>& paths) {
  loadedImages loaded;
  for (const std::string& path : paths) {
    if (loaded.attachments.size() == maxImagesPerMessage) return fail("at most 4 images per message");
    auto attachment = loadImageAttachmentCrop(path);
    if (!attachment) return attachment.error();
    loaded.dataURLs.push_back(attachment->DataURL);
    loaded.attachments.push_back(std::move(*attachment));
  }
  return loaded;
}

Result<pixelSize> imagePixelSize(std::string_view path) {
  const std::string name = baseName(path);
  std::ifstream stream(pathFromUtf8(trimPath(path)), std::ios::binary);
  if (!stream) return fail("cannot read " + name + ": " + lastOpenError());
  // Headers sit at the start; only a JPEG with large metadata blocks before
  // its frame header needs more than the first block.
  std::vector<std::uint8_t> bytes;
  if (!readMore(stream, bytes, headerProbeBytes)) return fail("cannot read " + name + ": " + lastOpenError());
  auto decoder = openImageDecoder(bytes);
  if (!decoder && bytes.size() == headerProbeBytes) {
    if (!readMore(stream, bytes, maxImageFileBytes)) return fail("cannot read " + name + ": " + lastOpenError());
    decoder = openImageDecoder(bytes);
  }
  if (!decoder) return notSupported(name);
  return (*decoder)->size();
}

}  // namespace tolvo
