#include "terminal/visible_text.h"

#include <gtest/gtest.h>

#include "support/hostile_text.h"
#include "util/utf8.h"

namespace tolvo {
namespace {

class DisplayRule : public ::testing::TestWithParam<test::hostileText> {};

TEST_P(DisplayRule, ShowsEveryControlAsAPictureOnOneLine) { EXPECT_EQ(visibleLine(GetParam().text), GetParam().line); }

TEST_P(DisplayRule, KeepsTabAndLineFeedInLinesOfText) { EXPECT_EQ(visibleBlock(GetParam().text), GetParam().block); }

// The streaming form gives the block form whatever the pieces, down to a
// carriage return at the end of one piece and its line feed in the next.
TEST_P(DisplayRule, StreamedInAnyPiecesGivesTheBlockForm) {
  const std::string& text = GetParam().text;
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    if (utf8::completePrefix(text.substr(0, cut)) != cut) continue;  // pieces never split a character
    std::string shown;
    visibleBlockFilter filter;
    const auto show = [&](char32_t r) { utf8::append(shown, r); };
    for (const std::string_view piece : {std::string_view(text).substr(0, cut), std::string_view(text).substr(cut)}) {
      for (std::size_t pos = 0; pos < piece.size();) {
        const utf8::Decoded d = utf8::decode(piece, pos);
        filter.feed(d.codePoint, show);
        pos += d.length;
      }
    }
    filter.end();
    EXPECT_EQ(shown, GetParam().block) << "cut at " << cut;
  }
}

INSTANTIATE_TEST_SUITE_P(HostileTexts, DisplayRule, ::testing::ValuesIn(test::hostileTexts()),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(DisplayRule, CarriageReturnsOnlyVanishWhereTheyEndALine) {
  const struct {
    const char* text;
    const char* block;
  } cases[] = {
      {"a\r\r\nb", "a␍\nb"}, {"a\r\rb", "a␍␍b"}, {"\r\n\r\n", "\n\n"}, {"a\r", "a"}, {"\rb", "␍b"},
  };
  for (const auto& c : cases) EXPECT_EQ(visibleBlock(c.text), c.block) << c.text;
}

TEST(DisplayRule, EveryC0ControlHasItsPicture) {
  for (char32_t c = 0; c < 0x20; ++c) {
    std::string expected;
    utf8::append(expected, 0x2400 + c);
    EXPECT_EQ(visibleLine(std::string(1, static_cast<char>(c))), expected) << static_cast<int>(c);
  }
}

}  // namespace
}  // namespace tolvo
