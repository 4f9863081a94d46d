#include "images/image_path.h"

#include <gtest/gtest.h>

namespace tolvo {
namespace {

TEST(TrimPath, TidiesWhatUsersType) {
  const struct {
    const char* typed;
    const char* tidied;
  } cases[] = {
      {"shot.png", "shot.png"},
      {"  shot.png\t", "shot.png"},
      {"\"shot.png\"", "shot.png"},
      {"'shot.png'", "shot.png"},
      {" \" my shot.png \" ", "my shot.png"},
      {"\"shot.png", "\"shot.png"},  // one-sided quote stays
      {"shot.png'", "shot.png'"},
      {"\"shot.png'", "\"shot.png'"},  // different quotes stay
      {"\"", "\""},
      {"\"\"", "."},
      {"", "."},
      {"   ", "."},
      {"a/./b/../c.png", "a/c.png"},
      {"a//b/", "a/b"},
      {"./x.png", "x.png"},
      {"../x.png", "../x.png"},
      {"/tmp/../x.png", "/x.png"},
      {"/", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(trimPath(c.typed), c.tidied) << "typed: [" << c.typed << "]";
}

TEST(BaseName, IsTheLastElement) {
  EXPECT_EQ(baseName("/home/me/shots/screen.png"), "screen.png");
  EXPECT_EQ(baseName("screen.png"), "screen.png");
  EXPECT_EQ(baseName("shots/"), "shots");
  EXPECT_EQ(baseName(""), ".");
  EXPECT_EQ(baseName("/"), "/");
}

}  // namespace
}  // namespace tolvo
