#include "util/quote.h"

#include <cstdio>

#include "util/control_characters.h"
#include "util/utf8.h"

namespace tolvo {
namespace {

// Non-ASCII code points shown as escapes: C1 controls, non-breaking and other
// non-ASCII spaces, invisible format characters, line and paragraph
// separators, private use and non-characters.
bool printableNonASCII(char32_t cp) {
  if (cp < 0xA1) return false;   // C1 controls and U+00A0
  if (cp == 0xAD) return false;  // soft hyphen
  if (cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202F)) return false;
  if ((cp >= 0x205F && cp <= 0x206F) || cp == 0x3000 || cp == 0xFEFF) return false;
  if (cp >= 0xE000 && cp <= 0xF8FF) return false;
  // The mask drops the plane bits, so this matches the last two code points of every plane, such
  // as 0xFFFE and 0x1FFFF.
  if ((cp & 0xFFFE) == 0xFFFE || (cp >= 0xFDD0 && cp <= 0xFDEF)) return false;
  // Planes 15 and 16 are private use.
  if (cp >= 0xF0000) return false;
  return true;
}

// Pads with zeros to at least the given digits: prefix \x, value 7 and 2 digits give \x07. The
// longest form used, \U with eight digits, takes 11 bytes with its terminator.
void appendHexEscape(std::string& out, const char* prefix, unsigned long value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%s%0*lx", prefix, digits, value);
  out.append(buffer);
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  std::size_t pos = 0;
  while (pos < text.size()) {
    const utf8::Decoded d = utf8::decode(text, pos);
    const char32_t cp = d.codePoint;
    if (!d.valid) {
      // Shows the byte actually found in the text, so broken input stays recognisable instead of
      // turning into a replacement character.
      appendHexEscape(out, "\\x", static_cast<unsigned char>(text[pos]), 2);
    } else if (cp < 0x80) {
      switch (cp) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\a': out.append("\\a"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        case '\v': out.append("\\v"); break;
        default:
          if (isAsciiControl(cp)) appendHexEscape(out, "\\x", cp, 2);
          else out.push_back(static_cast<char>(cp));
      }
    } else if (printableNonASCII(cp)) {
      out.append(text.substr(pos, d.length));
    } else if (cp < 0x10000) {
      appendHexEscape(out, "\\u", cp, 4);
    } else {
      appendHexEscape(out, "\\U", cp, 8);
    }
    pos += d.length;
  }
  out.push_back('"');
  return out;
}

}  // namespace tolvo
