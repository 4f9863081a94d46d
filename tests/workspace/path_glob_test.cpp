#include "workspace/path_glob.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workspace/wild_match.h"

namespace tolvo {
namespace {

struct globCase {
  std::string glob;
  std::string path;        // relative to the working directory
  std::string belowStart;  // relative to the searched directory
  bool matches;
};

TEST(PathGlob, NamesPathsAndBraces) {
  const std::vector<globCase> cases = {
      {"", "any/thing.txt", "any/thing.txt", true},
      {"*.cpp", "src/a.cpp", "src/a.cpp", true},
      {"*.cpp", "src/a.cpp.txt", "src/a.cpp.txt", false},
      {"src/*.h", "src/a.h", "src/a.h", true},
      {"src/*.h", "src/lib/a.h", "src/lib/a.h", false},
      {"src/**/*.h", "src/a.h", "src/a.h", true},
      {"src/**/*.h", "src/lib/deep/a.h", "src/lib/deep/a.h", true},
      {"**/*_test.cpp", "a_test.cpp", "a_test.cpp", true},
      {"**/*_test.cpp", "tests/x/a_test.cpp", "tests/x/a_test.cpp", true},
      {"*.{h,cpp}", "a.h", "a.h", true},
      {"*.{h,cpp}", "a.cpp", "a.cpp", true},
      {"*.{h,cpp}", "a.c", "a.c", false},
      {"{src,tests}/**/*.{h,cpp}", "tests/a/b.h", "tests/a/b.h", true},
      {"a{b,{c,d}}e", "ade", "ade", true},
      {"lib/*.h", "src/lib/a.h", "lib/a.h", true},
      {"./src/*.h", "src/a.h", "src/a.h", true},
      {"[!a]*.md", "b.md", "b.md", true},
      {"[!a]*.md", "a.md", "a.md", false},
      {"\\{x\\}", "{x}", "{x}", true},
  };
  for (const globCase& c : cases) {
    SCOPED_TRACE(c.glob + " against " + c.path);
    const auto glob = pathGlob::compile(c.glob);
    ASSERT_TRUE(glob.ok()) << glob.error().message;
    EXPECT_EQ(glob->matches(c.path, c.belowStart), c.matches);
  }
}

TEST(PathGlob, RefusesUnbalancedOrExplodingBraces) {
  for (const char* bad : {"*.{h", "*.h}", "{a,b}{c,d}{e,f}{g,h}{i,j}{k,l}{m,n}"})
    EXPECT_FALSE(pathGlob::compile(bad).ok()) << bad;
}

// Each limit at its exact value, one below and one above.
TEST(PathGlob, TakesEachLimitExactly) {
  const auto alternatives = [](std::size_t count) {
    std::string glob = "{";
    for (std::size_t i = 0; i < count; ++i) glob += (i ? "," : "") + std::to_string(i);
    return glob + "}.txt";
  };
  const auto braces = [](std::size_t count) {
    std::string glob;
    for (std::size_t i = 0; i < count; ++i) glob += "{x}";
    return glob;
  };
  const struct {
    std::string glob;
    bool accepted;
  } cases[] = {
      {alternatives(pathGlob::maxAlternatives - 1), true},
      {alternatives(pathGlob::maxAlternatives), true},
      {alternatives(pathGlob::maxAlternatives + 1), false},
      {braces(pathGlob::maxBraces - 1), true},
      {braces(pathGlob::maxBraces), true},
      {braces(pathGlob::maxBraces + 1), false},
      {std::string(pathGlob::maxGlobBytes - 1, 'a'), true},
      {std::string(pathGlob::maxGlobBytes, 'a'), true},
      {std::string(pathGlob::maxGlobBytes + 1, 'a'), false},
      {"\\{" + braces(pathGlob::maxBraces) + "\\{", true},  // quoted braces do not count
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.glob.substr(0, 80));
    EXPECT_EQ(pathGlob::compile(c.glob).ok(), c.accepted);
  }
  const auto last = pathGlob::compile(alternatives(pathGlob::maxAlternatives));
  ASSERT_TRUE(last.ok());
  EXPECT_TRUE(last->matches("63.txt", "63.txt"));
  EXPECT_FALSE(last->matches("64.txt", "64.txt"));
}

// The model's glob: 60,000 nested braces overflowed the stack after 3.5 GB.
TEST(PathGlob, DeeplyNestedBracesAreRefusedWithoutRecursingIntoThem) {
  const std::size_t depth = 60000;
  const std::string glob = std::string(depth, '{') + "a" + std::string(depth, '}');
  const auto refused = pathGlob::compile(glob);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "invalid glob: longer than 4096 bytes");
  const std::string shorter = std::string(2000, '{') + "a" + std::string(2000, '}');
  const auto alsoRefused = pathGlob::compile(shorter);
  ASSERT_FALSE(alsoRefused.ok());
  EXPECT_NE(alsoRefused.error().message.find("more than 64 braces"), std::string::npos);
}

// 100 "**/" took minutes: the matcher tried every later place for each.
TEST(WildMatch, AnswersAtOnceForAnyNumberOfStars) {
  std::string manyStarStars;
  for (int i = 0; i < 100; ++i) manyStarStars += "**/";
  std::string deepPath;
  for (int i = 0; i < 200; ++i) deepPath += "d/";
  EXPECT_FALSE(wildMatch(manyStarStars + "x", deepPath + "y"));
  EXPECT_TRUE(wildMatch(manyStarStars + "y", deepPath + "y"));
  EXPECT_TRUE(wildMatch(manyStarStars + "y", "y"));
  // A .gitignore line of a megabyte of stars: no recursion as deep as it.
  std::string stars;
  for (int i = 0; i < 500000; ++i) stars += "*a";
  EXPECT_FALSE(wildMatch(stars + "b", std::string(2000, 'a')));
  EXPECT_TRUE(wildMatch(stars.substr(0, 2000), std::string(2000, 'a')));
}

TEST(WildMatch, BacktrackingStaysCheap) {
  // Each star would try every place again without git's cut-offs.
  const std::string pattern = "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b";
  EXPECT_FALSE(wildMatch(pattern, std::string(5000, 'a')));
  EXPECT_FALSE(wildMatch("**/**/**/**/**/**/**/**/**/x", std::string(200, 'a') + std::string(100, '/')));
}

}  // namespace
}  // namespace tolvo
