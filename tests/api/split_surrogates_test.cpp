// Characters split across stream events as two lone surrogate escapes.
#include "api/split_surrogates.h"

#include <gtest/gtest.h>

namespace tolvo {
namespace {

const std::string grin = "\xF0\x9F\x98\x80";  // U+1F600, "\ud83d\ude00"
const std::string fffd = "\xEF\xBF\xBD";

// The texts of consecutive content fragments as the client reads them.
std::string joined(const std::vector<std::string>& payloadStrings) {
  std::string out;
  surrogates::joiner join;
  for (const std::string& raw : payloadStrings) {
    const auto repaired = surrogates::repair(raw);
    if (repaired) join.append(repaired->text, repaired->marked, out);
    else join.append(raw, false, out);
  }
  join.finish(out);
  return out;
}

TEST(SplitSurrogates, RejoinsAPairSplitAcrossFragments) {
  EXPECT_EQ(joined({"Hi \\ud83d", "\\ude00 there"}), "Hi " + grin + " there");
  EXPECT_EQ(joined({"\\uD83D", "\\uDE00"}), grin);
}

TEST(SplitSurrogates, LoneHalvesBecomeReplacementCharacters) {
  EXPECT_EQ(joined({"a\\ud83d"}), "a" + fffd);                        // stream ends after the high half
  EXPECT_EQ(joined({"a\\ud83d", "b"}), "a" + fffd + "b");             // next fragment is plain text
  EXPECT_EQ(joined({"\\ude00x"}), fffd + "x");                        // low half alone
  EXPECT_EQ(joined({"\\ud83d", "\\ud83d", "\\ude00"}), fffd + grin);  // a high half replaced by another
  EXPECT_EQ(joined({"x\\ud83dy\\ude00"}), "x" + fffd + "y" + fffd);
}

TEST(SplitSurrogates, LeavesWellFormedTextAlone) {
  EXPECT_FALSE(surrogates::repair(R"({"content":"\ud83d\ude00 and \\ud83d and \n"})"));
  EXPECT_FALSE(surrogates::repair("plain \xC3\xA9"));
}

TEST(SplitSurrogates, InvalidUtf8BecomesReplacementCharacter) {
  const auto repaired = surrogates::repair(
      "a\xFF"
      "b");
  ASSERT_TRUE(repaired);
  EXPECT_EQ(repaired->text, "a" + fffd + "b");
}

TEST(SplitSurrogates, PayloadHoldingMarkerCharactersGetsNoMarkers) {
  const std::string privateUse = "\xF3\xB0\x80\x80";  // U+F0000, a marker code point
  const auto repaired = surrogates::repair(privateUse + "\\ud83d");
  ASSERT_TRUE(repaired);
  EXPECT_FALSE(repaired->marked);
  EXPECT_EQ(repaired->text, privateUse + fffd);
  EXPECT_EQ(surrogates::resolve(surrogates::repair("x\\ud83d")->text), "x" + fffd);
}

}  // namespace
}  // namespace tolvo
