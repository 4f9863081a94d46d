/*
 * Checks lineDiff() against the form `diff -u` prints and against an independent measure of the
 * shortest edit. unified() turns hunks into text so that diffOf() can be compared with literal
 * expectations, while applied() replays hunks on the old text to see whether the new one results.
 * The random test combines applied() with commonLines() to check that a diff is both correct and
 * as short as possible. Another test sets the limits on edits and steps beyond which lineDiff()
 * returns no result.
 */
#include "util/line_diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace tolvo {
namespace {

// The hunks in the form `diff -u` prints them (without the file names).
std::string unified(const std::vector<diffHunk>& hunks) {
  std::string out;
  const auto range = [](std::size_t start, std::size_t count) {
    // A count of one is left out: start 2 with count 1 prints 2, while start 1 with count 0 prints
    // 1,0.
    return std::to_string(start) + (count == 1 ? "" : "," + std::to_string(count));
  };
  for (const diffHunk& hunk : hunks) {
    out += "@@ -" + range(hunk.oldStart, hunk.oldCount) + " +" + range(hunk.newStart, hunk.newCount) + " @@\n";
    for (const diffLine& line : hunk.lines) {
      out += line.mark == diffMark::context ? ' ' : line.mark == diffMark::removed ? '-' : '+';
      out += line.text;
      // A line's text includes its line feed, so one without it needs a feed added before the
      // marker can stand on its own line.
      if (!line.text.ends_with('\n')) out += "\n\\ No newline at end of file\n";
    }
  }
  return out;
}

std::string diffOf(std::string_view before, std::string_view after, std::size_t context = 3) {
  const auto hunks = lineDiff(before, after, context);
  // A refusal must look different from equal texts, whose diff is the empty string.
  return hunks ? unified(*hunks) : "(no diff)";
}

// A line feed ends a line and does not begin another, so "a\nb\n" is two lines and empty text is
// none. A lone carriage return is ordinary content.
TEST(LineDiff, SplitsTextAtLineFeedsKeepingThem) {
  const struct {
    std::string_view text;
    std::vector<std::string_view> lines;
  } cases[] = {
      {"", {}},
      {"\n", {"\n"}},
      {"a", {"a"}},
      {"a\nb", {"a\n", "b"}},
      {"a\nb\n", {"a\n", "b\n"}},
      {"a\r\n\r\nb\r", {"a\r\n", "\r\n", "b\r"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitLines(c.text), c.lines) << c.text;
}

// With three lines of context, changes six unchanged lines apart have contexts that just meet,
// giving one hunk; with seven, the middle line belongs to neither and two hunks result, -1,4 and
// -6,4. A last line without a feed differs from the same words with one, so it appears as removed
// and added. An empty side starts at 0.
TEST(LineDiff, ShowsEachKindOfChangeAsDiffDoes) {
  const struct {
    const char* name;
    std::string_view before, after, diff;
  } cases[] = {
      {"same", "a\nb\n", "a\nb\n", ""},
      {"both empty", "", "", ""},
      {"empty before", "", "a\nb\n", "@@ -0,0 +1,2 @@\n+a\n+b\n"},
      {"empty after", "a\nb\n", "", "@@ -1,2 +0,0 @@\n-a\n-b\n"},
      {"insert at start", "b\nc\n", "a\nb\nc\n", "@@ -1,2 +1,3 @@\n+a\n b\n c\n"},
      {"insert at end", "a\nb\n", "a\nb\nc\n", "@@ -1,2 +1,3 @@\n a\n b\n+c\n"},
      {"insert in the middle", "a\nc\n", "a\nb\nc\n", "@@ -1,2 +1,3 @@\n a\n+b\n c\n"},
      {"delete at start", "a\nb\nc\n", "b\nc\n", "@@ -1,3 +1,2 @@\n-a\n b\n c\n"},
      {"delete at end", "a\nb\nc\n", "a\nb\n", "@@ -1,3 +1,2 @@\n a\n b\n-c\n"},
      {"change one line", "a\nb\nc\n", "a\nB\nc\n", "@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n"},
      {"replace everything", "a\nb\n", "c\n", "@@ -1,2 +1 @@\n-a\n-b\n+c\n"},
      {"final line feed added", "a\nb", "a\nb\n", "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n"},
      {"final line feed dropped", "a\nb\n", "a\nb", "@@ -1,2 +1,2 @@\n a\n-b\n+b\n\\ No newline at end of file\n"},
      {"line added after a last line without feed", "a", "a\nb",
       "@@ -1 +1,2 @@\n-a\n\\ No newline at end of file\n+a\n+b\n\\ No newline at end of file\n"},
      {"CRLF lines", "a\r\nb\r\nc\r\n", "a\r\nB\r\nc\r\n", "@@ -1,3 +1,3 @@\n a\r\n-b\r\n+B\r\n c\r\n"},
      {"CRLF to LF is a change", "a\r\nb\n", "a\nb\n", "@@ -1,2 +1,2 @@\n-a\r\n+a\n b\n"},
      {"context stops at three lines", "1\n2\n3\n4\n5\n6\n7\n8\n9\n", "1\n2\n3\n4\nX\n6\n7\n8\n9\n",
       "@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+X\n 6\n 7\n 8\n"},
      {"changes six lines apart share a hunk", "a\n1\n2\n3\n4\n5\n6\nb\n", "A\n1\n2\n3\n4\n5\n6\nB\n",
       "@@ -1,8 +1,8 @@\n-a\n+A\n 1\n 2\n 3\n 4\n 5\n 6\n-b\n+B\n"},
      {"changes seven lines apart make two hunks", "a\n1\n2\n3\n4\n5\n6\n7\nb\n", "A\n1\n2\n3\n4\n5\n6\n7\nB\n",
       "@@ -1,4 +1,4 @@\n-a\n+A\n 1\n 2\n 3\n@@ -6,4 +6,4 @@\n 5\n 6\n 7\n-b\n+B\n"},
      {"delete in the middle", "1\n2\n3\n4\n5\n6\n7\n8\n", "1\n2\n3\n4\n6\n7\n8\n",
       "@@ -2,7 +2,6 @@\n 2\n 3\n 4\n-5\n 6\n 7\n 8\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(diffOf(c.before, c.after), c.diff) << c.name;
}

TEST(LineDiff, ContextOfZeroShowsOnlyTheChange) {
  EXPECT_EQ(diffOf("a\nb\nc\n", "a\nc\n", 0), "@@ -2 +1,0 @@\n-b\n");
  EXPECT_EQ(diffOf("a\nc\n", "a\nb\nc\n", 0), "@@ -1,0 +2 @@\n+b\n");
}

TEST(LineDiff, GivesUpBeyondItsLimits) {
  std::string before, after;
  for (int i = 0; i < 50; ++i) {
    before += "old " + std::to_string(i) + "\n";
    after += "new " + std::to_string(i) + "\n";
  }
  // The texts share no line, so the shortest edit removes 50 lines and adds 50. These 100 edits
  // fit a limit of 100 but not one of 99.
  EXPECT_FALSE(lineDiff(before, after, 3, {.maxEdits = 99}));
  EXPECT_TRUE(lineDiff(before, after, 3, {.maxEdits = 100}));
  EXPECT_FALSE(lineDiff(before, after, 3, {.maxSteps = 100}));
  // Lines only added or only removed cost nothing, however many there are,
  // and neither do lines shared at both ends.
  EXPECT_TRUE(lineDiff("", before + after, 3, {.maxEdits = 2, .maxSteps = 10}));
  EXPECT_TRUE(lineDiff(before + after, "", 3, {.maxEdits = 2, .maxSteps = 10}));
  EXPECT_TRUE(lineDiff(before + before, before + after + before, 3, {.maxEdits = 2, .maxSteps = 10}));
  const std::string shared(100000, '\n');
  // Setting aside the shared lines at both ends leaves a against b: one removal and one addition,
  // exactly the two edits allowed.
  EXPECT_TRUE(lineDiff(shared + "a\n" + shared, shared + "b\n" + shared, 3, {.maxEdits = 2, .maxSteps = 10}));
}

// Longest common subsequence of two line lists, the slow and obvious way.
std::size_t commonLines(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  // table[i][j] is the answer for the first i lines of a and the first j of b. Row 0 and column 0
  // stay zero because an empty list shares nothing, and the loops fill the upper, left and
  // diagonal neighbours before a cell needs them.
  std::vector<std::vector<std::size_t>> table(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j)
      table[i][j] = a[i - 1] == b[j - 1] ? table[i - 1][j - 1] + 1 : std::max(table[i - 1][j], table[i][j - 1]);
  return table[a.size()][b.size()];
}

// Applies the hunks to `before`, checking that every line they keep or
// remove is there.
std::string applied(std::string_view before, const std::vector<diffHunk>& hunks) {
  const std::vector<std::string_view> lines = splitLines(before);
  std::string out;
  std::size_t next = 0;  // index of the next line of `before`
  for (const diffHunk& hunk : hunks) {
    // oldStart counts from 1, so it is lowered to an index. For a pure insertion it names the line
    // before, which already equals the index of the next one: -1,0 copies one line and then
    // inserts.
    const std::size_t start = hunk.oldCount > 0 ? hunk.oldStart - 1 : hunk.oldStart;
    // Hunks must come in order without overlapping, since `next` cannot go back.
    EXPECT_GE(start, next);
    for (; next < start; ++next) out += lines.at(next);
    for (const diffLine& line : hunk.lines) {
      // An added line has no counterpart in `before`, so `next` stays where it is.
      if (line.mark == diffMark::added) {
        out += line.text;
        continue;
      }
      EXPECT_EQ(lines.at(next), line.text);
      if (line.mark == diffMark::context) out += line.text;
      ++next;
    }
  }
  for (; next < lines.size(); ++next) out += lines[next];
  return out;
}

TEST(LineDiff, RandomEditsAreShortestAndTurnOneTextIntoTheOther) {
  std::mt19937 random(20);
  const auto text = [&] {
    std::string out;
    const int lines = static_cast<int>(random() % 12);
    // With just three different letters lines repeat often, which gives many competing ways to
    // match them.
    for (int i = 0; i < lines; ++i) out += std::string(1, static_cast<char>('a' + random() % 3)) + "\n";
    if (random() % 4 == 0) out += "z";  // a last line without a line feed
    return out;
  };
  for (int round = 0; round < 2000; ++round) {
    const std::string before = text(), after = text();
    const auto hunks = lineDiff(before, after, random() % 4);
    ASSERT_TRUE(hunks);
    EXPECT_EQ(applied(before, *hunks), after) << before << "→\n" << after;
    std::size_t edits = 0;
    for (const diffHunk& hunk : *hunks) {
      edits += static_cast<std::size_t>(std::count_if(hunk.lines.begin(), hunk.lines.end(),
                                                      [](const diffLine& l) { return l.mark != diffMark::context; }));
      // The old side of a hunk consists of its context and removed lines.
      EXPECT_EQ(hunk.oldCount,
                static_cast<std::size_t>(std::count_if(hunk.lines.begin(), hunk.lines.end(),
                                                       [](auto& l) { return l.mark != diffMark::added; })));
    }
    const auto a = splitLines(before), b = splitLines(after);
    // Lines outside the common subsequence must be removed from a or added from b. Two lists of
    // two lines that share one therefore need 2 + 2 - 2 * 1 = 2 edits.
    EXPECT_EQ(edits, a.size() + b.size() - 2 * commonLines(a, b)) << before << "→\n" << after;
  }
}

}  // namespace
}  // namespace tolvo
