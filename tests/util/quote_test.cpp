/*
 * Checks that quote() escapes control characters, broken UTF-8 and invisible characters but keeps
 * readable text as it is.
 */
#include "util/quote.h"

#include <gtest/gtest.h>

namespace tolvo {
namespace {

TEST(Quote, EscapesLikeTheClassicQuotedForm) {
  const struct {
    std::string_view input;
    std::string_view quoted;
  } cases[] = {
      {"helpme", R"("helpme")"},
      {"", R"("")"},
      {"say \"hi\"\\", R"("say \"hi\"\\")"},
      {"a\nb\tc\rd\a\b\f\v", R"("a\nb\tc\rd\a\b\f\v")"},
      {std::string_view("\x00\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"héllo wörld 日本 😀", "\"héllo wörld 日本 😀\""},
      {"\xff", R"("\xff")"},
      {"nb\u00a0sp", R"("nb\u00a0sp")"},
      {"zw\u200bsp", R"("zw\u200bsp")"},
      {"\u0085", R"("\u0085")"},
      {"\U000F0000", R"("\U000f0000")"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.input), c.quoted);
}

}  // namespace
}  // namespace tolvo
