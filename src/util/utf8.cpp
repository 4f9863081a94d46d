/*
 * Decodes and encodes UTF-8 one code point at a time and measures text by it. length steps through
 * the text with decode, which consumes at least one byte, so the walk ends on malformed input too;
 * padRight builds on length. completePrefix works on its own from the last few bytes, for text
 * that arrives cut at arbitrary places.
 */
#include "util/utf8.h"

namespace tolvo::utf8 {

Decoded decode(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return {lead, 1, true};

  std::size_t need;
  char32_t cp;
  char32_t min;
  // C0 and C1 could only begin overlong two-byte forms, so the range starts at C2 and they fall
  // through to the invalid case.
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, cp = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, cp = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    return {replacement, 1, false};
  }
  if (pos + need >= text.size()) return {replacement, 1, false};  // truncated
  for (std::size_t i = 1; i <= need; ++i) {
    const unsigned char c = byte(pos + i);
    if ((c & 0xC0) != 0x80) return {replacement, 1, false};
    cp = (cp << 6) | (c & 0x3F);
  }
  // min catches overlong forms: E0 80 80 gives cp 0, below 0x800. F4 90 80 80 gives 0x110000, past
  // the last code point.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {replacement, 1, false};
  return {cp, need + 1, true};
}

void append(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = replacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::size_t length(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += decode(text, pos).length) ++count;
  return count;
}

std::string padRight(std::string_view text, std::size_t width) {
  std::string out(text);
  for (std::size_t n = length(text); n < width; ++n) out.push_back(' ');
  return out;
}

std::size_t completePrefix(std::string_view text) {
  // Look back at most three bytes for a lead byte whose sequence is unfinished.
  const std::size_t n = text.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    const unsigned char c = static_cast<unsigned char>(text[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte: keep looking
    std::size_t need = 0;
    if (c >= 0xC2 && c <= 0xDF) need = 2;
    else if (c >= 0xE0 && c <= 0xEF) need = 3;
    else if (c >= 0xF0 && c <= 0xF4) need = 4;
    // For "a" followed by E2 82, n is 3 and the lead is found at back 2; it needs 3 bytes, so 1 is
    // returned and the two bytes are left out. ASCII and invalid leads keep need at 0, which
    // returns n.
    return (need > back) ? n - back : n;
  }
  return n;
}

}  // namespace tolvo::utf8
