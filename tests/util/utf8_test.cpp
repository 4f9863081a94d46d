/*
 * Checks the UTF-8 helpers on valid text and on broken sequences. decode() and length() step over
 * an invalid byte as one unit, and completePrefix() tells how much of a text can be used before
 * more bytes arrive.
 */
#include "util/utf8.h"

#include <gtest/gtest.h>

namespace tolvo::utf8 {
namespace {

TEST(Utf8, DecodesValidAndRejectsInvalidSequences) {
  const struct {
    std::string_view text;
    char32_t codePoint;
    std::size_t length;
    bool valid;
  } cases[] = {
      {"A", 'A', 1, true},
      {"é", 0xE9, 2, true},
      {"€", 0x20AC, 3, true},
      {"😀", 0x1F600, 4, true},
      {"\xC0\x80", replacement, 1, false},          // overlong
      {"\xED\xA0\x80", replacement, 1, false},      // surrogate
      {"\xF4\x90\x80\x80", replacement, 1, false},  // above U+10FFFF
      {"\xE2\x82", replacement, 1, false},          // truncated
      {"\x80", replacement, 1, false},              // stray continuation
  };
  // A bad sequence yields the replacement character with length 1, so decoding can resume at the
  // very next byte.
  for (const auto& c : cases) {
    const Decoded d = decode(c.text, 0);
    EXPECT_EQ(d.codePoint, c.codePoint) << c.text;
    EXPECT_EQ(d.length, c.length) << c.text;
    EXPECT_EQ(d.valid, c.valid) << c.text;
  }
}

TEST(Utf8, CompletePrefixStopsBeforeAnUnfinishedSequence) {
  EXPECT_EQ(completePrefix("abc"), 3u);
  // Two bytes of a three-byte sequence are held back, leaving 2; with the third byte present all 5
  // count.
  EXPECT_EQ(completePrefix("ab\xE2\x82"), 2u);
  EXPECT_EQ(completePrefix("ab\xE2\x82\xAC"), 5u);
  EXPECT_EQ(completePrefix("\xF0\x9F\x98"), 0u);
  EXPECT_EQ(completePrefix("a\xFF"), 2u) << "an invalid byte is complete as it is";
}

TEST(Utf8, AppendAndLengthAgree) {
  std::string text;
  for (char32_t cp : {U'a', U'é', U'€', U'😀'}) append(text, cp);
  EXPECT_EQ(text, "aé€😀");
  EXPECT_EQ(length(text), 4u);
  // The literal is split because b is a hex digit and would otherwise join the \xFF escape.
  EXPECT_EQ(length("a\xFF"
                   "b"),
            3u);
}

}  // namespace
}  // namespace tolvo::utf8
