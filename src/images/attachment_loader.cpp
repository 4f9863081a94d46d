#include "images/attachment_loader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <vector>

#include "images/catmull_rom.h"
#include "images/decode_reduction.h"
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

// Decodes the region into `out`, shrunk to `target`: its rows are decoded,
// turned into RGBA, scaled and put into `out` as they come. When the picture
// must shrink, the scaling and what `out` does with the scaled rows (the
// encoding) each have a task of their own beside the decoding one, when
// they may. Only a few rows are held at a time besides the file.
Status decodeFitted(imageDecoder& decoder, const imageRegion& area, pixelSize areaSize, pixelSize target,
                    jpegRows& out) {
  const auto encode = [&](const std::uint8_t* rgba) { out.addRow(rgba); };
  if (target.width == areaSize.width && target.height == areaSize.height)
    return decodeRows(decoder, area, encode, false);
  const bool ownTasks = scalerTaskAllowed.load(std::memory_order_relaxed);
  const auto targetRowBytes = static_cast<std::size_t>(target.width) * 4;
  rowHandoff scaled(target.height, targetRowBytes);
  if (!scaled.allocated()) return fail("not enough memory for the picture's rows");
  rowTakerTask encoding(scaled, encode, ownTasks);
  streamingResample resample(areaSize, target, scaled);
  const auto scale = [&](const std::uint8_t* rgba) { resample.addRow(rgba); };
  const Status decoded = decodeRows(decoder, area, scale, ownTasks);
  encoding.finish();
  return decoded;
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
  // A decoder that can shrink the picture itself, by a factor that leaves
  // it no smaller than the target, does so first: most of its pixels are
  // then never made.
  imageRegion decoded = area;
  if (const int factor = decodeReductionFor(areaSize, target); factor > 1 && (*decoder)->reduceBy(factor))
    decoded = reducedRegion(area, factor);
  const pixelSize decodedSize{static_cast<int>(decoded.right - decoded.left),
                              static_cast<int>(decoded.bottom - decoded.top)};
  // The rows go to the encoder as they are scaled; a failure leaves nothing.
  jpegRows jpeg(target, attachmentJpegQuality);
  if (!decodeFitted(**decoder, decoded, decodedSize, target, jpeg)) return notSupported(name);
  auto encoded = jpeg.finish();
  if (!encoded) return fail("could not encode " + name + ": " + encoded.error().message);
  if (encoded->size() > maxEncodedImageBytes) return fail(name + " is still too large after resizing");

  imageAttachment attachment;
  static constexpr std::string_view prefix = "data:image/jpeg;base64,";
  attachment.DataURL.reserve(prefix.size() + base64Length(encoded->size()));
  attachment.DataURL.append(prefix);
  appendBase64(attachment.DataURL, encoded->bytes());
  attachment.Width = target.width;
  attachment.Height = target.height;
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
