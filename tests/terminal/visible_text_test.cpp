#include "terminal/visible_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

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

// The classes of code points the rule marks, as data: each row is a range
// and how its members are shown.
enum class shownAs { picture, codeLabel };

struct markedClass {
  const char* name;
  char32_t first, last;
  shownAs how;
};

constexpr markedClass markedClasses[] = {
    {"C0 controls", 0x00, 0x1F, shownAs::picture},
    {"DEL", 0x7F, 0x7F, shownAs::picture},
    {"C1 controls", 0x80, 0x9F, shownAs::codeLabel},
    {"Arabic letter mark", 0x061C, 0x061C, shownAs::codeLabel},
    {"left-to-right and right-to-left marks", 0x200E, 0x200F, shownAs::codeLabel},
    {"line and paragraph separators, embeddings and overrides", 0x2028, 0x202E, shownAs::codeLabel},
    {"isolates", 0x2066, 0x2069, shownAs::codeLabel},
};

const markedClass* classOf(char32_t c) {
  for (const markedClass& marked : markedClasses) {
    if (c >= marked.first && c <= marked.last) return &marked;
  }
  return nullptr;
}

std::string hex(char32_t c) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "U+%04X", static_cast<unsigned>(c));
  return digits;
}

// How the rule must show `c` on one line, worked out from the table.
std::string expectedLine(char32_t c) {
  std::string shown;
  const markedClass* marked = classOf(c);
  if (marked == nullptr) utf8::append(shown, c);
  else if (marked->how == shownAs::codeLabel) shown = "<" + hex(c) + ">";
  else utf8::append(shown, c == 0x7F ? char32_t{0x2421} : 0x2400 + c);
  return shown;
}

// Every member of every class, and the code points just outside each, between
// other characters: on one line and in lines of text (where only tab, line
// feed and carriage return have a meaning of their own).
TEST(DisplayRule, MarksEveryCodePointOfEachClassAndNothingBesideIt) {
  std::vector<char32_t> points;
  for (const markedClass& marked : markedClasses) {
    if (marked.first > 0) points.push_back(marked.first - 1);
    for (char32_t c = marked.first; c <= marked.last; ++c) points.push_back(c);
    points.push_back(marked.last + 1);
  }
  for (const char32_t c : points) {
    std::string text = "a";
    utf8::append(text, c);
    text += "b";
    const std::string expected = "a" + expectedLine(c) + "b";
    EXPECT_EQ(visibleLine(text), expected) << hex(c);
    if (c != '\t' && c != '\n' && c != '\r') {
      EXPECT_EQ(visibleBlock(text), expected) << hex(c);
    }
  }
}

}  // namespace
}  // namespace tolvo
