/*
 * Checks the text helpers for white space and decimal numbers through tables of input and expected
 * result. The white space tests share one notion of a blank, the Unicode property: isWhiteSpace()
 * is tested on single code points, then trimSpace() and splitFields() on UTF-8 text that contains
 * them. The cases with broken sequences make sure that stray bytes are kept and not taken for
 * blanks.
 */
#include "util/strings.h"

#include <gtest/gtest.h>

#include <vector>

namespace tolvo {
namespace {

// Every code point with the Unicode White_Space property.
const char32_t whiteSpace[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                               0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                               0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

TEST(WhiteSpace, IsTheUnicodeWhiteSpaceProperty) {
  for (const char32_t c : whiteSpace) EXPECT_TRUE(isWhiteSpace(c)) << std::hex << static_cast<unsigned>(c);
  // Neighbours, look-alikes and formatting characters that are not white space.
  for (const unsigned c :
       {0x00,   0x08,   0x0E,   0x1F,   0x21,   0x84,   0x86,   0x9F,   0xA1,   0x180E, 0x1FFF, 0x200B,
        0x200C, 0x200D, 0x2027, 0x202A, 0x2030, 0x205E, 0x2060, 0x2FFF, 0x3001, 0xFEFF, 0x1F600})
    EXPECT_FALSE(isWhiteSpace(c)) << std::hex << c;
}

TEST(WhiteSpace, TrimRemovesItFromBothEnds) {
  // Blanks must be recognised as whole characters: the lone byte \xa0 stays, although it is the
  // last byte of U+00A0, whose UTF-8 form is \xc2\xa0.
  const struct {
    std::string_view text, trimmed;
  } cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  /help \r\n", "/help"},
      {"\u00a0/help", "/help"},
      {"\u3000\u2003x y\u2028\u00a0", "x y"},
      {"\u0085\u1680\u202f\u205f\u2029", ""},
      {"a\u00a0b", "a\u00a0b"},            // inside stays
      {"\u200bx\u200b", "\u200bx\u200b"},  // zero-width space is not white space
      {"\xc2 x \xa0", "\xc2 x \xa0"},      // bytes of a broken sequence are not
      {"x\xe3\x80", "x\xe3\x80"},          // a cut-off ideographic space is not
      {"\xe2\x80\x83\xe2\x80\x83", ""},    // U+2003 twice, spelt as bytes
      {"\U0001F600 ", "\U0001F600"},       // a four-byte character before a blank
  };
  for (const auto& c : cases) EXPECT_EQ(trimSpace(c.text), c.trimmed) << c.text;
}

TEST(WhiteSpace, FieldsAreSplitAtRunsOfIt) {
  // A run of blanks separates once, and blanks at either end add no empty field, so text of blanks
  // alone has no fields.
  const struct {
    std::string_view text;
    std::vector<std::string_view> fields;
  } cases[] = {
      {"", {}},
      {" \u3000 ", {}},
      {"/model x", {"/model", "x"}},
      {"/model\u3000x", {"/model", "x"}},
      {"\u00a0/key  tv_abc\t\u2003 ", {"/key", "tv_abc"}},
      {"a\u00a0\u00a0b\u2029c", {"a", "b", "c"}},
      {"a\u200bb", {"a\u200bb"}},
      {"caf\xc3\xa9 \xff", {"caf\xc3\xa9", "\xff"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitFields(c.text), c.fields) << c.text;
}

TEST(Decimal, AWholeTextWithAnOptionalSign) {
  // One sign at most may come before the digits, and nothing may surround the number, not even a
  // blank. 2147483647 is the largest 32-bit int; one more gives nullopt instead of wrapping round.
  const struct {
    std::string_view text;
    std::optional<int> value;
  } cases[] = {
      {"120", 120},
      {"+120", 120},
      {"-50", -50},
      {"0", 0},
      {"007", 7},
      {"2147483647", 2147483647},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {"-+5", std::nullopt},
      {"++5", std::nullopt},
      {" 120", std::nullopt},
      {"120 ", std::nullopt},
      {"12x", std::nullopt},
      {"1.5", std::nullopt},
      {"0x10", std::nullopt},
      {"2147483648", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseDecimal(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace tolvo
