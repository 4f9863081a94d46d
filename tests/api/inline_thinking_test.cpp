// Thinking left inline between <think> and </think> at the start of the
// content: the split into thinking and answer, however the content is cut.
#include "api/inline_thinking.h"

#include <gtest/gtest.h>

namespace tolvo {
namespace {

struct splitCase {
  const char* what;
  std::string content;
  std::string thinking, answer;
};

void PrintTo(const splitCase& c, std::ostream* os) { *os << c.what; }

struct splitResult {
  std::string thinking, answer;
};

splitResult splitInPieces(const std::vector<std::string_view>& pieces) {
  inlineThinking splitter;
  splitResult result;
  const auto take = [&](const inlineThinking::pieces& out) {
    result.thinking += out.thinking;
    result.answer += out.answer;
  };
  for (std::string_view piece : pieces) take(splitter.feed(piece));
  take(splitter.finish());
  return result;
}

class InlineThinking : public ::testing::TestWithParam<splitCase> {};

TEST_P(InlineThinking, SplitsTheSameWhereverTheContentIsCut) {
  const splitCase& c = GetParam();
  const std::string_view content = c.content;
  const auto expect = [&](const splitResult& result, const std::string& how) {
    EXPECT_EQ(result.thinking, c.thinking) << how;
    EXPECT_EQ(result.answer, c.answer) << how;
  };
  expect(splitInPieces({content}), "whole");
  for (std::size_t cut = 0; cut <= content.size(); ++cut)
    expect(splitInPieces({content.substr(0, cut), content.substr(cut)}), "cut at " + std::to_string(cut));
  for (std::size_t first = 1; first < content.size(); ++first) {
    for (std::size_t second = first + 1; second < content.size(); ++second) {
      expect(splitInPieces({content.substr(0, first), content.substr(first, second - first), content.substr(second)}),
             "cut at " + std::to_string(first) + " and " + std::to_string(second));
    }
  }
  std::vector<std::string_view> bytes;
  for (std::size_t i = 0; i < content.size(); ++i) bytes.push_back(content.substr(i, 1));
  expect(splitInPieces(bytes), "byte by byte");
}

INSTANTIATE_TEST_SUITE_P(
    Contents, InlineThinking,
    ::testing::Values(
        splitCase{"thinking then answer", "<think>\nplan it\n</think>\n\nThe answer.", "\nplan it\n", "The answer."},
        splitCase{"white space before the tag", " \n\t<think>a</think>b", "a", "b"},
        splitCase{"no tags at all", "Just an answer.", "", "Just an answer."},
        splitCase{"white space and no tags", "\n\nHello", "", "\n\nHello"},
        splitCase{"thinking that never closes", "<think>still going", "still going", ""},
        splitCase{"a tag begun and never finished", "<thin", "", "<thin"},
        splitCase{"a tag not at the start", "Look: <think>x</think>y", "", "Look: <think>x</think>y"},
        splitCase{"another tag in upper case", "<THINK>x</THINK>y", "", "<THINK>x</THINK>y"},
        splitCase{"empty thinking", "<think></think>Hi", "", "Hi"},
        splitCase{"only blanks after the close", "<think>a</think>\n\n", "a", ""},
        splitCase{"look-alikes inside the thinking", "<think>a </thinking> < </ </think>b", "a </thinking> < </ ", "b"},
        splitCase{"a second pair is answer", "<think>a</think>b<think>c</think>", "a", "b<think>c</think>"},
        splitCase{"blanks inside the answer stay", "<think>a</think> b \n c", "a", "b \n c"},
        splitCase{"characters of several bytes", "<think>é…</think>ü", "é…", "ü"},
        splitCase{"only blanks", "  \n", "", "  \n"}, splitCase{"a lone opening tag", "<think>", "", ""},
        splitCase{"an opening tag and blanks", " <think>", "", ""}));

}  // namespace
}  // namespace tolvo
