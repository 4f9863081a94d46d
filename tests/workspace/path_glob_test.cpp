/*
 * Checks which paths a compiled glob accepts, which brace patterns fail to compile and that
 * patterns full of stars still finish. Each row of the first test compiles its glob, then offers
 * it one file under two names, seen from the working directory and from the searched directory.
 */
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
  // The last one is balanced, but its seven pairs would expand to 2^7 = 128 patterns.
  for (const char* bad : {"*.{h", "*.h}", "{a,b}{c,d}{e,f}{g,h}{i,j}{k,l}{m,n}"})
    EXPECT_FALSE(pathGlob::compile(bad).ok()) << bad;
}

TEST(WildMatch, BacktrackingStaysCheap) {
  // Each star would try every place again without git's cut-offs.
  const std::string pattern = "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b";
  // The text has no b, so every placement of the stars fails. No time is measured; a matcher that
  // tried them all would simply not finish.
  EXPECT_FALSE(wildMatch(pattern, std::string(5000, 'a')));
  EXPECT_FALSE(wildMatch("**/**/**/**/**/**/**/**/**/x", std::string(200, 'a') + std::string(100, '/')));
}

}  // namespace
}  // namespace tolvo
