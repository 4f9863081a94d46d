// The literal finder gives string_view::find's answers from every start,
// wherever its rare byte sits in the needle and whatever repeats.
#include "workspace/rare_byte_finder.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tolvo
