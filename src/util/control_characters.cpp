/*
 * Walks text by decoded code point, so a continuation byte in 0x80..0x9F is not mistaken for a C1
 * control.
 */
#include "util/control_characters.h"

#include "util/utf8.h"

namespace tolvo {

bool hasControlCharacter(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const utf8::Decoded d = utf8::decode(text, pos);
    if (d.valid && isControlCharacter(d.codePoint)) return true;
    pos += d.length;
  }
  return false;
}

}  // namespace tolvo
