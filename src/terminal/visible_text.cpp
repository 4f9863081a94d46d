#include "terminal/visible_text.h"

#include "util/utf8.h"

namespace tolvo {

char32_t visibleCodePoint(char32_t c) {
  const bool c0 = c < 0x20 && c != '\t' && c != '\n' && c != '\r';
  const bool c1 = c >= 0x7F && c <= 0x9F;
  return (c0 || c1) ? utf8::replacement : c;
}

std::string visibleText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const utf8::Decoded d = utf8::decode(text, pos);
    utf8::append(out, visibleCodePoint(d.codePoint));
    pos += d.length;
  }
  return out;
}

}  // namespace tolvo
