/*
 * Compares the opening bytes with fixed signatures, one format after another.
 */
#include "images/image_format.h"

#include <string_view>

namespace tolvo {
namespace {

bool startsWith(std::span<const std::uint8_t> bytes, std::string_view prefix, std::size_t at = 0) {
  // Too few bytes count as no match, so an empty file ends up unknown and nothing is read past its
  // end.
  if (bytes.size() < at + prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (bytes[at + i] != static_cast<std::uint8_t>(prefix[i])) return false;
  return true;
}

}  // namespace

imageFormat sniffImageFormat(std::span<const std::uint8_t> head) {
  if (startsWith(head, "\x89PNG\r\n\x1a\n")) return imageFormat::png;
  if (startsWith(head, "\xff\xd8\xff")) return imageFormat::jpeg;
  if (startsWith(head, "GIF87a") || startsWith(head, "GIF89a")) return imageFormat::gif;
  // Bytes 4 to 7 hold the RIFF size, which varies, so they are skipped.
  if (startsWith(head, "RIFF") && startsWith(head, "WEBPVP8", 8)) return imageFormat::webp;
  return imageFormat::unknown;
}

}  // namespace tolvo
