// The image loader on arbitrary files, with and without a region to cut out:
// whatever the bytes claim, it returns an attachment or an error, within the
// memory the fuzzer allows.
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "images/attachment_loader.h"

namespace {

// One file, rewritten for every input.
const std::string& scratchFile() {
  static const std::string path = [] {
    std::string name = "/tmp/tolvo-image-fuzz-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) std::abort();
    ::close(fd);
    return name;
  }();
  return path;
}

// A PNG's chunks with their CRCs made right, so that a mutated chunk reaches
// the decoder (the inflater, the row filters) instead of failing its check;
// any other file as it is.
std::vector<std::uint8_t> withPngChunksChecked(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> file(data, data + size);
  static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (size < 8 || std::memcmp(data, signature, 8) != 0) return file;
  for (std::size_t at = 8; at + 12 <= size;) {
    const std::size_t length = (std::size_t{file[at]} << 24) | (std::size_t{file[at + 1]} << 16) |
                               (std::size_t{file[at + 2]} << 8) | file[at + 3];
    if (length > size - at - 12) break;
    const auto crc = static_cast<std::uint32_t>(crc32(0, file.data() + at + 4, static_cast<uInt>(length + 4)));
    for (int i = 0; i < 4; ++i) file[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    at += 12 + length;
  }
  return file;
}

}  // namespace

// The first byte chooses: 0 the whole picture, 1 a region given by the next
// four little-endian 32-bit signed numbers (left, top, right, bottom). The
// rest is the file, so that a real image file behind one of those prefixes
// is a seed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  tolvo::imageRegion region;
  std::size_t header = 1;
  if ((data[0] & 1) != 0 && size >= 17) {
    const auto number = [&](std::size_t at) {
      std::uint32_t value = 0;
      for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(data[at + i]) << (8 * i);
      return static_cast<std::int64_t>(static_cast<std::int32_t>(value));
    };
    region = {number(1), number(5), number(9), number(13)};
    header = 17;
  }
  const std::vector<std::uint8_t> bytes = withPngChunksChecked(data + header, size - header);
  std::FILE* file = std::fopen(scratchFile().c_str(), "wb");
  if (file == nullptr) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);

  const auto attachment = tolvo::loadImageAttachmentCrop(scratchFile(), region);
  if (attachment && (attachment->Width < 1 || attachment->Height < 1 || attachment->Width > tolvo::maxImageEdge ||
                     attachment->Height > tolvo::maxImageEdge || attachment->DataURL.empty())) {
    std::abort();
  }
  (void)tolvo::imagePixelSize(scratchFile());
  return 0;
}
