// The matches of many files, added in any order, shown in path order
// within the budget: the same text and counts whatever the order of the
// adding, and only a few budgets of lines held.
#include "workspace/ordered_matches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tolvo {
namespace {

struct addedFile {
  std::string path;
  std::size_t count;
  std::vector<std::size_t> kept;  // line numbers; each line's text is "line N"
};

fileMatches matchesOf(const addedFile& file) {
  fileMatches matches{file.count, {}};
  for (const std::size_t number : file.kept) matches.kept.push_back({number, "line " + std::to_string(number)});
  return matches;
}

shownMatches shownAfter(const std::vector<addedFile>& files, std::size_t budget) {
  orderedMatches matches(budget);
  for (const addedFile& file : files) matches.add(file.path, matchesOf(file));
  return matches.shown();
}

std::string described(const shownMatches& shown) {
  return shown.text + "(" + std::to_string(shown.matchedFiles) + " matched, " + std::to_string(shown.leftLines) +
         " lines in " + std::to_string(shown.leftFiles) + " files left)";
}

TEST(OrderedMatches, ShowsPathOrderWithinTheBudgetWhateverTheOrderOfAdding) {
  // "b:1: line 1\n" is 12 bytes, "a/c:2: line 2\n" and "a-b:7: line 7\n" 14.
  const std::vector<addedFile> files = {
      {"b", 2, {1, 3}}, {"a/c", 1, {2}}, {"a-b", 1, {7}}, {"none", 0, {}}, {"c", 3, {1, 2}}, {"d", 1, {4}},
  };
  struct budgetCase {
    std::size_t budget;
    std::string expected;
  };
  const std::vector<budgetCase> cases = {
      {1000,
       "a-b:7: line 7\na/c:2: line 2\nb:1: line 1\nb:3: line 3\nc:1: line 1\nc:2: line 2\n"
       "(5 matched, 2 lines in 2 files left)"},
      // At the first three lines' bytes exactly, just below and just above.
      {40, "a-b:7: line 7\na/c:2: line 2\nb:1: line 1\n(5 matched, 5 lines in 3 files left)"},
      {39, "a-b:7: line 7\na/c:2: line 2\n(5 matched, 6 lines in 3 files left)"},
      {41, "a-b:7: line 7\na/c:2: line 2\nb:1: line 1\n(5 matched, 5 lines in 3 files left)"},
      // Small enough that what is held is pruned while files are added.
      {28, "a-b:7: line 7\na/c:2: line 2\n(5 matched, 6 lines in 3 files left)"},
      {0, "(5 matched, 8 lines in 5 files left)"},
  };
  for (const budgetCase& c : cases) {
    SCOPED_TRACE("budget " + std::to_string(c.budget));
    std::vector<addedFile> order = files;
    std::sort(order.begin(), order.end(), [](const addedFile& a, const addedFile& b) { return a.path < b.path; });
    do {
      EXPECT_EQ(described(shownAfter(order, c.budget)), c.expected);
    } while (std::next_permutation(order.begin(), order.end(),
                                   [](const addedFile& a, const addedFile& b) { return a.path < b.path; }));
  }
}

// Files added after the budget is full, before and after the last that
// can show lines: held only while they could still be shown.
TEST(OrderedMatches, HoldsOnlyWhatCouldStillBeShown) {
  const std::size_t budget = 100;
  orderedMatches matches(budget);
  std::vector<addedFile> files;
  for (int i = 999; i >= 0; --i) {
    const std::string path = "f" + std::to_string(1000 + i);
    files.push_back({path, 3, {1, 2, 3}});
    matches.add(path, matchesOf(files.back()));
    EXPECT_EQ(matches.mayShow("f0999"), true);
  }
  // Each file's lines are 16 bytes each, 48 together: the third file
  // goes beyond the budget. Held: a few budgets and the file being added.
  EXPECT_LE(matches.mostHeldBytes(), 3 * budget + 48);
  EXPECT_FALSE(matches.mayShow("f2000"));
  const shownMatches shown = matches.shown();
  EXPECT_EQ(shown.text,
            "f1000:1: line 1\nf1000:2: line 2\nf1000:3: line 3\nf1001:1: line 1\nf1001:2: line 2\nf1001:3: line 3\n");
  EXPECT_EQ(shown.matchedFiles, 1000u);
  EXPECT_EQ(shown.leftLines, 3000u - 6u);
  EXPECT_EQ(shown.leftFiles, 998u);
  EXPECT_EQ(shownAfter(files, budget).text, shown.text);
}

}  // namespace
}  // namespace tolvo
