/*
 * Maps single code points between cases with range checks and fixed offsets, and lowers whole
 * UTF-8 texts by decoding, mapping and re-encoding each code point. Both directions share one test
 * for the Latin Extended-A pairs.
 */
#include "util/letter_case.h"

#include "util/utf8.h"

namespace tolvo {
namespace {

// Latin Extended-A pairs an upper-case letter with the next code point; the
// pair starts on an even code point except in 0139-0148 and 0179-017E.
bool latinExtendedUpper(char32_t cp) {
  if (cp < 0x100 || cp > 0x17E || cp == 0x130 || cp == 0x131 || cp == 0x138 || cp == 0x149) return false;
  const bool oddRange = (cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E);
  // 0x100 is even and upper, paired with 0x101; in the odd ranges 0x139 pairs with 0x13A. 0x178 is
  // left out because its partner is 0xFF.
  return oddRange ? (cp % 2 == 1) : (cp % 2 == 0 && cp != 0x178);
}

}  // namespace

char32_t upperCodePoint(char32_t cp) {
  if (cp >= 'a' && cp <= 'z') return cp - 0x20;
  if ((cp >= 0xE0 && cp <= 0xFE && cp != 0xF7)) return cp - 0x20;
  if (cp == 0xFF) return 0x178;
  // One-way: 0x39C lowers to 0x3BC, not back to 0xB5.
  if (cp == 0xB5) return 0x39C;
  if (cp >= 0x101 && cp <= 0x17E && latinExtendedUpper(cp - 1)) return cp - 1;
  // Final sigma has to be caught before the Greek range below, which would turn it into 0x3A2, not
  // a letter.
  if (cp == 0x3C2) return 0x3A3;
  if (cp >= 0x3B1 && cp <= 0x3C9) return cp - 0x20;
  if (cp >= 0x430 && cp <= 0x44F) return cp - 0x20;
  if (cp >= 0x450 && cp <= 0x45F) return cp - 0x50;
  return cp;
}

char32_t lowerCodePoint(char32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + 0x20;
  if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 0x20;
  if (cp == 0x178) return 0xFF;
  if (latinExtendedUpper(cp)) return cp + 1;
  if (cp >= 0x391 && cp <= 0x3A9 && cp != 0x3A2) return cp + 0x20;
  if (cp >= 0x410 && cp <= 0x42F) return cp + 0x20;
  if (cp >= 0x400 && cp <= 0x40F) return cp + 0x50;
  return cp;
}

std::string lowerLetters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const utf8::Decoded decoded = utf8::decode(text, pos);
    if (decoded.valid) utf8::append(out, lowerCodePoint(decoded.codePoint));
    else out.append(text.substr(pos, decoded.length));
    pos += decoded.length;
  }
  return out;
}

}  // namespace tolvo
