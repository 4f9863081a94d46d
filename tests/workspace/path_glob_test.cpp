/*
 * Checks which paths a glob accepts, which globs are refused when compiled, and that matching ends
 * quickly on patterns built to make it backtrack. A glob is compiled first and its result checked
 * before use, because a refused one holds an error instead of a matcher. Tables of cases then
 * match a path in two forms, from the working directory and from the searched directory. The
 * wildMatch tests call the matcher directly, with no compile step and so none of its limits on
 * length, braces and alternatives.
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
    // A glob that does not compile ends the whole test here, since the next line would use a
    // matcher that is not there.
    ASSERT_TRUE(glob.ok()) << glob.error().message;
    EXPECT_EQ(glob->matches(c.path, c.belowStart), c.matches);
  }
}

TEST(PathGlob, RefusesUnbalancedOrExplodingBraces) {
  // The first two are unbalanced. The third is well formed, but its seven pairs multiply to 2^7 =
  // 128 alternatives, beyond the 64 allowed.
  for (const char* bad : {"*.{h", "*.h}", "{a,b}{c,d}{e,f}{g,h}{i,j}{k,l}{m,n}"})
    EXPECT_FALSE(pathGlob::compile(bad).ok()) << bad;
}

// Each limit at its exact value, one below and one above.
TEST(PathGlob, TakesEachLimitExactly) {
  // Numbers start at 0, so alternatives(3) is "{0,1,2}.txt" and the last name is one less than the
  // count.
  const auto alternatives = [](std::size_t count) {
    std::string glob = "{";
    for (std::size_t i = 0; i < count; ++i) glob += (i ? "," : "") + std::to_string(i);
    return glob + "}.txt";
  };
  // A brace with a single choice multiplies the alternatives by one, so the number of braces can
  // reach its limit while the alternatives stay at one.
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
    // Cut to 80 characters, as some of these globs are thousands of bytes long.
    SCOPED_TRACE(c.glob.substr(0, 80));
    EXPECT_EQ(pathGlob::compile(c.glob).ok(), c.accepted);
  }
  // With 64 alternatives counted from 0 the last is 63, so 63.txt shows that none was dropped at
  // the limit and 64.txt that none was added.
  const auto last = pathGlob::compile(alternatives(pathGlob::maxAlternatives));
  ASSERT_TRUE(last.ok());
  EXPECT_TRUE(last->matches("63.txt", "63.txt"));
  EXPECT_FALSE(last->matches("64.txt", "64.txt"));
}

// The model's glob: 60,000 nested braces overflowed the stack after 3.5 GB.
TEST(PathGlob, DeeplyNestedBracesAreRefusedWithoutRecursingIntoThem) {
  const std::size_t depth = 60000;
  // This is 120001 bytes, so the length check refuses it before braces matter. The shorter one
  // below has 4001 bytes, passes that check and is refused for its braces.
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
  // Half a million pairs make a million bytes of pattern.
  for (int i = 0; i < 500000; ++i) stars += "*a";
  EXPECT_FALSE(wildMatch(stars + "b", std::string(2000, 'a')));
  // The first 2000 bytes are 1000 times "*a", which needs at least 1000 letters and finds 2000.
  EXPECT_TRUE(wildMatch(stars.substr(0, 2000), std::string(2000, 'a')));
}

// A class stands for one character of a name: never a slash, whatever
// the class says; its ranges include both ends.
TEST(PathGlob, ClassesMatchOneCharacterOfANameAndTheirRangesBothEnds) {
  // Rows worth knowing before a change: a "]" directly after "[" or "[!" belongs to the class, a
  // "-" at the end is an ordinary character, and a negated class still refuses a slash.
  const std::vector<globCase> cases = {
      {"x/a[!x]b", "x/a/b", "x/a/b", false},
      {"x/a[!x]b", "x/acb", "x/acb", true},
      {"x/a[!x]b", "x/axb", "x/axb", false},
      {"src[/]main.c", "src/main.c", "src/main.c", false},
      {"src[!a]main.c", "src/main.c", "src/main.c", false},
      {"src[^a]main.c", "src/main.c", "src/main.c", false},
      {"x/a?b", "x/a/b", "x/a/b", false},
      {"x/a*b", "x/a/b", "x/a/b", false},
      {"[a-c]", "a", "a", true},
      {"[a-c]", "b", "b", true},
      {"[a-c]", "c", "c", true},
      {"[a-c]", "d", "d", false},
      {"[b-c]", "a", "a", false},
      {"file[0-9].txt", "file0.txt", "file0.txt", true},
      {"file[0-9].txt", "file9.txt", "file9.txt", true},
      {"file[0-9].txt", "filea.txt", "filea.txt", false},
      {"file[!0-9].txt", "file9.txt", "file9.txt", false},
      {"file[!0-9].txt", "filea.txt", "filea.txt", true},
      {"[]]", "]", "]", true},
      {"[!]]", "]", "]", false},
      {"[a-]", "-", "-", true},
      {"[[:digit:]]x", "7x", "7x", true},
      {"[[:digit:]]x", "ax", "ax", false},
  };
  for (const globCase& c : cases) {
    SCOPED_TRACE(c.glob + " against " + c.path);
    const auto glob = pathGlob::compile(c.glob);
    ASSERT_TRUE(glob.ok()) << glob.error().message;
    EXPECT_EQ(glob->matches(c.path, c.belowStart), c.matches);
  }
}

// "{1,2,…,N}": N alternatives, as many as allowed or one more.
std::string braceOf(std::size_t alternatives) {
  // Counts from 1, unlike the helper in the test above: braceOf(3) is "f{1,2,3}.txt", so the last
  // name carries the count itself.
  std::string glob = "f{";
  for (std::size_t i = 1; i <= alternatives; ++i) glob += (i > 1 ? "," : "") + std::to_string(i);
  return glob + "}.txt";
}

TEST(PathGlob, TheNumberOfAlternativesStopsExactlyAtItsLimit) {
  for (const std::size_t count : {pathGlob::maxAlternatives - 1, pathGlob::maxAlternatives}) {
    SCOPED_TRACE(count);
    const auto glob = pathGlob::compile(braceOf(count));
    ASSERT_TRUE(glob.ok()) << glob.error().message;
    EXPECT_TRUE(glob->matches("f1.txt", "f1.txt"));
    // The second form, "x", matches none of the alternatives, so the path from the working
    // directory has to match alone.
    EXPECT_TRUE(glob->matches("f" + std::to_string(count) + ".txt", "x"));
    EXPECT_FALSE(glob->matches("f" + std::to_string(count + 1) + ".txt", "x"));
  }
  const auto refused = pathGlob::compile(braceOf(pathGlob::maxAlternatives + 1));
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message.find("more than 64 alternatives"), std::string::npos) << refused.error().message;
  // Braces that multiply count by their product: 8 × 8 is 64, 8 × 9 is not.
  EXPECT_TRUE(pathGlob::compile("{1,2,3,4,5,6,7,8}{1,2,3,4,5,6,7,8}").ok());
  // The product is 72, although neither brace comes near the limit by itself.
  EXPECT_FALSE(pathGlob::compile("{1,2,3,4,5,6,7,8}{1,2,3,4,5,6,7,8,9}").ok());
}

TEST(WildMatch, BacktrackingStaysCheap) {
  // Each star would try every place again without git's cut-offs.
  const std::string pattern = "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b";
  // The text has no b, so no placing of the stars can succeed, and plain backtracking would go
  // through a huge number of them.
  EXPECT_FALSE(wildMatch(pattern, std::string(5000, 'a')));
  EXPECT_FALSE(wildMatch("**/**/**/**/**/**/**/**/**/x", std::string(200, 'a') + std::string(100, '/')));
}

}  // namespace
}  // namespace tolvo
