/*
 * Checks a line search over a whole text against a plain reference that runs RE2 on one line at a
 * time. The search hands each matching line's number to a callback and returns how many there
 * were, and both must agree with the reference. Two helpers are tested alone: requiredText, which
 * takes from a pattern a literal that its matches must contain, and shownLine, which bounds a line
 * for display.
 */
#include "workspace/text_search.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>
#include <vector>

namespace tolvo {
namespace {

TEST(RequiredText, OnlyWhatEveryMatchMustHold) {
  // An optional or repeated part breaks the literal: "ab*cd" leaves "a" and "cd", and the longer
  // is kept. "ab+c" gives "ab", since more b's may stand before the c. A question mark after a
  // two-byte character makes both bytes optional. An empty result means that no text is claimed.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"foo", "foo"},      {"[A-Z]+_MAX\\s+\\d+", "_MAX"},
      {"ab+c", "ab"},      {"ab*cd", "cd"},
      {"colou?r", "colo"}, {"a|b", ""},
      {"x(a|b)y", "x"},    {"(?i)abc", ""},
      {"x(abc)?yz", "yz"}, {"foo\\.bar", "foo.bar"},
      {"\\d+px", "px"},    {"\xC3\xA9?xy", "xy"},
      {"a{2}bc", "bc"},    {"ab{0,3}", "a"},
      {"[ab]cd", "cd"},    {"[]a]bc", "bc"},
      {"\\Qa|b\\E", ""},   {"^int main\\(", "int main("},
  };
  for (const auto& [pattern, required] : cases) EXPECT_EQ(requiredText(pattern), required) << pattern;
}

// The lines a plain line-by-line search reports: the reference.
std::vector<std::size_t> lineByLine(const std::string& pattern, bool ignoreCase, const std::string& text) {
  RE2::Options options;
  options.set_case_sensitive(!ignoreCase);
  const RE2 regex(pattern, options);
  std::vector<std::size_t> lines;
  std::size_t number = 1;
  // A line feed at the very end opens no further line, and an empty text has no lines.
  for (std::size_t start = 0; start < text.size(); ++number) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // The line is passed without its line feed, so ^ and $ hold at its ends and \s cannot reach
    // into the next line.
    if (RE2::PartialMatch(text.substr(start, end - start), regex)) lines.push_back(number);
    start = end + 1;
  }
  return lines;
}

TEST(TextSearch, FindsTheLinesALineByLineSearchFinds) {
  const std::string text =
      "int main() {\n  return INT_MAX 42;\n}\n\n// colour and color\nfoo.bar = 1;\nfooxbar\nSIZE_MAX  7\n"
      "x_MAX\tno digits\nabbbc ac abc\nthe MA\xC5\xBFK of the \xE2\x84\xAA"
      "elvin\nmask, Kelvin\n"
      "last line without end";
  const std::vector<std::string> patterns = {
      "main",       "INT",       "[A-Z]+_MAX\\s+\\d+",
      "colou?r",    "foo\\.bar", "foo.bar",
      "^$",         "^\\s*$",    "end$",
      "^}",         "ab+c",      "a|z",
      "\\d+",       "^",         "x",
      "(?i)colour", "int main",  "without end",
      "SIZE_MAX",   "mask",      "kelvin",
      "MAX",
  };
  for (const std::string& pattern : patterns) {
    for (const bool ignoreCase : {false, true}) {
      SCOPED_TRACE(pattern + (ignoreCase ? " (any case)" : ""));
      const auto search = textSearch::compile(pattern, ignoreCase);
      ASSERT_TRUE(search.ok()) << search.error().message;
      std::vector<std::size_t> found;
      const std::size_t count = search->search(text, [&](std::size_t number, std::string_view) {
        found.push_back(number);
        return true;
      });
      EXPECT_EQ(found, lineByLine(pattern, ignoreCase, text));
      EXPECT_EQ(count, found.size());
    }
  }
}

TEST(TextSearch, ALineIsCutAtItsBoundWithoutSplittingACharacter) {
  EXPECT_EQ(shownLine("short\r"), "short");
  // The two-byte character straddles the bound, so it is dropped whole and one byte less than the
  // bound is kept.
  const std::string accented = std::string(maxMatchLineBytes - 1, 'a') + "\xC3\xA9" + "tail";
  EXPECT_EQ(shownLine(accented), std::string(maxMatchLineBytes - 1, 'a') + " …");
}

TEST(TextSearch, ALineOfExactlyTheBoundIsShownWhole) {
  const std::string bound(maxMatchLineBytes, 'b');
  EXPECT_EQ(shownLine(bound.substr(1)), bound.substr(1));
  EXPECT_EQ(shownLine(bound), bound);
  EXPECT_EQ(shownLine(bound + "\r"), bound);  // its line end is no part of it
  // The mark comes on top of the bound, so a cut line is longer than maxMatchLineBytes.
  EXPECT_EQ(shownLine(bound + "c"), bound + " …");
  EXPECT_EQ(shownLine(""), "");
}

}  // namespace
}  // namespace tolvo
