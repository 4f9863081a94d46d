// The literal finder gives string_view::find's answers from every start,
// wherever its rare byte sits in the needle and whatever repeats.
#include "workspace/rare_byte_finder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace tolvo {
namespace {

TEST(RareByteFinder, AnswersAsFindDoesFromEveryStart) {
  struct example {
    std::string text;
    std::string needle;
  };
  const std::vector<example> examples = {
      {"PTHREAD_MUTEX_INITIALIZER x PTHREAD_MUTEX_INITIALIZER", "PTHREAD_MUTEX_INITIALIZER"},
      {"_MAX SIZE_MAX X_MAX _MA", "_MAX"},   // the rare X begins a false lead
      {"XX XXX aXb", "aXb"},                 // rare bytes before the start of a match
      {"Zebra", "Zebra"},                    // the whole text
      {"ab", "abc"},                         // longer than the text
      {"zzzzzz", "zzz"},                     // overlapping
      {"q at the end q", "end q"},           // at the very end
      {"no such thing here", "Q"},           // absent
      {std::string("nul\0byte", 8), "\0b"},  // any byte at all
  };
  for (const example& e : examples) {
    const rareByteFinder finder(e.needle);
    const std::string_view text = e.text;
    for (std::size_t from = 0; from <= text.size() + 1; ++from) {
      SCOPED_TRACE(e.needle + " from " + std::to_string(from));
      EXPECT_EQ(finder.find(text, from), text.find(e.needle, from));
    }
  }
}

// Any case: the longest part of the needle without k or s, found as an
// ASCII-case-blind find would find it.
TEST(RareByteFinder, AnyCaseFindsTheLongestPartWithoutKOrS) {
  const auto blindFind = [](std::string_view text, std::string_view part, std::size_t from) {
    const auto lower = [](std::string_view in) {
      std::string out(in);
      for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return out;
    };
    return std::string_view(lower(text)).find(lower(part), from);
  };
  struct example {
    std::string text, needle, part;
  };
  const std::vector<example> examples = {
      {"pthread_mutex_initializer PTHREAD_Mutex_INITIALIZER", "PTHREAD_MUTEX_INITIALIZER", "pthread_mutex_initializer"},
      {"The MASK and the maſk", "mask", "ma"},  // "ſ" matches s without regard to case
      {"desk DESK dEsK", "desk", "de"},
      {"Zz zZ", "zz", "zz"},
      {"x_max X_MAX", "_MAX", "_max"},
  };
  for (const example& e : examples) {
    const rareByteFinder finder = rareByteFinder::anyCase(e.needle);
    ASSERT_FALSE(finder.empty()) << e.needle;
    for (std::size_t from = 0; from <= e.text.size() + 1; ++from) {
      SCOPED_TRACE(e.needle + " from " + std::to_string(from));
      EXPECT_EQ(finder.find(e.text, from), blindFind(e.text, e.part, from));
    }
  }
  EXPECT_TRUE(rareByteFinder::anyCase("sks").empty()) << "nothing but k and s";
  EXPECT_TRUE(rareByteFinder::anyCase("caf\xC3\xA9").empty()) << "not ASCII";
  EXPECT_TRUE(rareByteFinder::anyCase("").empty());
}

}  // namespace
}  // namespace tolvo
