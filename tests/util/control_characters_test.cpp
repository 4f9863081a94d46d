#include "util/control_characters.h"

#include <gtest/gtest.h>

#include <string>

#include "util/utf8.h"

namespace tolvo {
namespace {

// Each range at both ends and its neighbours outside, and what lies beyond.
TEST(ControlCharacters, EveryRangeEndsWhereItShould) {
  const struct {
    char32_t c;
    bool ascii;  // C0 or DEL
    bool c1;
  } cases[] = {
      {0x00, true, false},    {0x0A, true, false},    {0x1B, true, false},      {0x1F, true, false},
      {0x20, false, false},   {0x7E, false, false},   {0x7F, true, false},      {0x80, false, true},
      {0x85, false, true},    {0x9B, false, true},    {0x9F, false, true},      {0xA0, false, false},
      {0x200E, false, false}, {0xFFFD, false, false}, {0x10FFFF, false, false},
  };
  for (const auto& c : cases) {
    const auto hex = std::to_string(static_cast<unsigned long>(c.c));
    EXPECT_EQ(isAsciiControl(c.c), c.ascii) << hex;
    EXPECT_EQ(isC1Control(c.c), c.c1) << hex;
    EXPECT_EQ(isControlCharacter(c.c), c.ascii || c.c1) << hex;
    std::string text = "a";
    utf8::append(text, c.c);
    text += "b";
    EXPECT_EQ(hasControlCharacter(text), c.ascii || c.c1) << hex;
  }
}

// Bytes that are not valid UTF-8 are no code point at all: a lone 0x9F is
// not U+009F.
TEST(ControlCharacters, InvalidBytesAreNotControlCharacters) {
  EXPECT_FALSE(hasControlCharacter("a\x9F"));
  EXPECT_FALSE(hasControlCharacter("\xC2"));
  EXPECT_FALSE(hasControlCharacter("\xE0\x80\x9B"));  // an overlong form
  EXPECT_TRUE(hasControlCharacter("\xFF\xC2\x9F"));
  EXPECT_FALSE(hasControlCharacter(""));
}

}  // namespace
}  // namespace tolvo
