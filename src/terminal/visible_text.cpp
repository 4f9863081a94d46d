#include "terminal/visible_text.h"

#include "util/utf8.h"

namespace tolvo {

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
