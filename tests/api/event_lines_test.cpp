// The event-stream line splitter, fed the same stream cut at every point.
#include "api/event_lines.h"

#include <gtest/gtest.h>

#include <vector>

namespace tolvo {
namespace {

// Feeds both parts to the same splitter, so whatever is left of a line after the first part must
// be carried into the second. A cut at 0 or at the end makes one part empty, which must also be
// accepted.
std::vector<std::string> splitInTwo(std::string_view stream, std::size_t cut) {
  eventLines lines;
  std::vector<std::string> seen;
  const auto collect = [&](std::string_view line) {
    // Copies the line into a string, so the result does not depend on how long the view stays
    // valid.
    seen.emplace_back(line);
    return true;
  };
  EXPECT_EQ(lines.feed(stream.substr(0, cut), collect), eventLines::outcome::more);
  EXPECT_EQ(lines.feed(stream.substr(cut), collect), eventLines::outcome::more);
  // The last line has no line break, so only finish can deliver it.
  lines.finish(collect);
  return seen;
}

// The hardest cut falls between \r and \n: the line must come out once, without its \r and without
// an extra empty line. Both cut == 0 and cut == size are included.
TEST(EventLines, SameLinesWhereverTheStreamIsCut) {
  const std::string stream = "data: a\r\n\nevent: x\ndata:{\"b\":1}\r\n: comment\n\r\nlast without end";
  const std::vector<std::string> expected = {"data: a",   "", "event: x",        "data:{\"b\":1}",
                                             ": comment", "", "last without end"};
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) EXPECT_EQ(splitInTwo(stream, cut), expected) << cut;
}

TEST(EventLines, StopsWhenTheReaderSaysSo) {
  eventLines lines;
  int seen = 0;
  // The callback returns true for "a" (1 < 2) and false for "b" (2 < 2), so "c" is never
  // delivered.
  const auto outcome = lines.feed("a\nb\nc\n", [&](std::string_view) { return ++seen < 2; });
  EXPECT_EQ(outcome, eventLines::outcome::stopped);
  EXPECT_EQ(seen, 2);
}

// The limit is inclusive and leaves out the line break.
TEST(EventLines, AcceptsLinesUpToTheLimitAndRefusesLonger) {
  const auto ignore = [](std::string_view) { return true; };
  const std::string longest(eventLines::defaultLongestLine, 'x');
  {
    eventLines lines;
    std::size_t length = 0;
    // Arrives in 64 KiB pieces, as from the network.
    for (std::size_t pos = 0; pos < longest.size(); pos += 65536) {
      ASSERT_EQ(lines.feed(std::string_view(longest).substr(pos, 65536), ignore), eventLines::outcome::more);
    }
    EXPECT_EQ(lines.feed("\n",
                         [&](std::string_view line) {
                           length = line.size();
                           return true;
                         }),
              eventLines::outcome::more);
    // Since length starts at 0, this also proves that the line was delivered, and in one piece.
    EXPECT_EQ(length, eventLines::defaultLongestLine);
  }
  {
    eventLines lines;
    EXPECT_EQ(lines.feed(longest, ignore), eventLines::outcome::more);
    // One byte over the limit is refused at once, without waiting for a line break.
    EXPECT_EQ(lines.feed("y", ignore), eventLines::outcome::tooLong);
  }
  {
    eventLines lines;
    EXPECT_EQ(lines.feed("ab", ignore), eventLines::outcome::more);
    // The two bytes kept from the first piece count as well, making the line limit + 2 long, even
    // though its end is already in this piece.
    EXPECT_EQ(lines.feed(longest + "\n", ignore), eventLines::outcome::tooLong);
  }
}

}  // namespace
}  // namespace tolvo
