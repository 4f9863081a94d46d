/*
 * Tells text from binary by a quick scan for NUL, which is valid UTF-8 and would pass the loop,
 * then by decoding up to the first invalid sequence.
 */
#include "workspace/text_check.h"

#include <cstring>

#include "util/utf8.h"

namespace tolvo {

bool isText(std::string_view bytes) {
  if (std::memchr(bytes.data(), 0, bytes.size())) return false;
  for (std::size_t pos = 0; pos < bytes.size();) {
    // Runs of ASCII need no decoding.
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const utf8::Decoded d = utf8::decode(bytes, pos);
    if (!d.valid) return false;
    pos += d.length;
  }
  return true;
}

}  // namespace tolvo
