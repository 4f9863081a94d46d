/*
 * Decodes a text one code point at a time and rebuilds it from the replacements that showCodePoint
 * or visibleBlockFilter emits.
 */
#include "terminal/visible_text.h"

#include "util/utf8.h"

namespace tolvo {
namespace {

// Decodes `text` (invalid bytes as U+FFFD) and hands each code point to `take`.
template <class Take>
void forEachCodePoint(std::string_view text, Take&& take) {
  for (std::size_t pos = 0; pos < text.size();) {
    const utf8::Decoded d = utf8::decode(text, pos);
    take(d.codePoint);
    pos += d.length;
  }
}

}  // namespace

std::string visibleLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  forEachCodePoint(text, [&](char32_t c) { visible::showCodePoint(c, [&](char32_t r) { utf8::append(out, r); }); });
  return out;
}

std::string visibleBlock(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  visibleBlockFilter filter;
  // The filter holds a carriage return until the next code point arrives, so "a\rb" becomes "a␍b",
  // while in "a\r" nothing follows and it is never emitted.
  forEachCodePoint(text, [&](char32_t c) { filter.feed(c, [&](char32_t r) { utf8::append(out, r); }); });
  filter.end();
  return out;
}

}  // namespace tolvo
