#pragma once
// The peer of the image benchmark: libvips doing the attachment's work.
#include <filesystem>
#include <string>

#include "images/rgba_image.h"
#include "util/result.h"

namespace tolvo::bench {

// Starts libvips with its operation cache off (every run must do the work);
// false when it cannot start.
bool startVips(const char* programName);

// The library's version, as "8.18.7".
std::string vipsVersion();

struct vipsAttachment {
  std::string dataURL;
  pixelSize size;
};

// What tolvo does to a file, done by libvips with `threads` workers:
// decode (sequential access, as image servers use it), flatten any alpha
// onto black, fit into 1568×1568 with its cubic (Catmull-Rom) kernel
// without enlarging, encode as JPEG at quality 78 without optimised
// Huffman tables, and Base64.
Result<vipsAttachment> vipsDataURL(const std::filesystem::path& file, int threads);

}  // namespace tolvo::bench
