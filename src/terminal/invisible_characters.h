#pragma once
// Characters that show as nothing, or as a blank they are not: in a command
// or a path about to be acted on they make the bytes that run differ from
// what the user reads. The approval question marks each of them as
// "<U+XXXX>" (marked_text.h); replies and output show them as they are.
#include <array>
#include <cstddef>

namespace tolvo::visible {

struct codePointRange {
  char32_t first;
  char32_t last;  // included
};

// Unicode's format characters (general category Cf: soft hyphen, zero-width
// space and joiners, word joiner, the byte-order mark, bidirectional and
// other invisible controls, tags), generated from the Unicode Character
// Database 14.0.0 (Python 3.11's unicodedata):
//   [c for c in range(0x110000) if unicodedata.category(chr(c)) == "Cf"]
inline constexpr std::array<codePointRange, 21> formatCharacters{{
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x202A, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x13438}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
}};

// Invisible characters of other categories: the spaces other than U+0020
// (Zs), the combining grapheme joiner, the Hangul fillers, the Mongolian and
// other variation selectors and the braille blank.
inline constexpr std::array<codePointRange, 14> otherInvisibleCharacters{{
    {0x00A0, 0x00A0},
    {0x034F, 0x034F},
    {0x115F, 0x1160},
    {0x1680, 0x1680},
    {0x180B, 0x180F},
    {0x2000, 0x200A},
    {0x202F, 0x202F},
    {0x205F, 0x205F},
    {0x2800, 0x2800},
    {0x3000, 0x3000},
    {0x3164, 0x3164},
    {0xFE00, 0xFE0F},
    {0xFFA0, 0xFFA0},
    {0xE0100, 0xE01EF},
}};

template <std::size_t size>
constexpr bool inRanges(const std::array<codePointRange, size>& table, char32_t c) {
  for (const codePointRange& range : table)
    if (c >= range.first && c <= range.last) return true;
  return false;
}

// Whether `c` is in either table.
constexpr bool isInvisible(char32_t c) {
  return inRanges(formatCharacters, c) || inRanges(otherInvisibleCharacters, c);
}

}  // namespace tolvo::visible
