/*
 * Checks the path helpers on text alone, without touching the disk. Tables of typed and expected
 * forms fix how blanks, quotes and dot segments are tidied, and `native` turns the expected
 * slashes into the platform's separator before comparing.
 */
#include "images/image_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace tolvo {
namespace {

// The tidied path written with the platform's separator.
std::string native(std::string path) {
  std::replace(path.begin(), path.end(), '/', static_cast<char>(std::filesystem::path::preferred_separator));
  return path;
}

// The steps nest: `" my shot.png "` loses the outer blanks, then one matching pair of quotes, then
// the blanks inside them. Whatever ends up empty becomes ".".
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
  for (const auto& c : cases) EXPECT_EQ(trimPath(c.typed), native(c.tidied)) << "typed: [" << c.typed << "]";
}

// A trailing slash does not count as an empty last element.
TEST(BaseName, IsTheLastElement) {
  EXPECT_EQ(baseName("/home/me/shots/screen.png"), "screen.png");
  EXPECT_EQ(baseName("screen.png"), "screen.png");
  EXPECT_EQ(baseName("shots/"), "shots");
  EXPECT_EQ(baseName(""), ".");
  EXPECT_EQ(baseName("/"), "/");
}

}  // namespace
}  // namespace tolvo
