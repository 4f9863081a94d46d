// The vector loops that undo PNG row filters, side by side over bands of
// scanlines, give the bytes of the plain loops for every filter sequence.
#include "images/png_filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "support/vector_levels.h"

namespace tolvo {
namespace {

// Unfilters random scanlines of the given filter types at one level. With
// `done` (the plain loops' rows), the first `start` bytes of every row are
// taken from there and only the rest is unfiltered.
std::vector<std::uint8_t> unfiltered(const std::vector<int>& types, std::size_t length, int unit, vectorLevel level,
                                     bool& known, std::size_t start = 0, const std::vector<std::uint8_t>& done = {}) {
  std::mt19937 random(static_cast<unsigned>(length * 31 + static_cast<std::size_t>(unit)));
  const std::size_t stride = length + scanlineSlack;
  std::vector<std::uint8_t> filtered(stride * types.size());
  for (auto& byte : filtered) byte = static_cast<std::uint8_t>(random());
  std::vector<std::uint8_t> rows(stride * types.size(), 0), zero(stride, 0);
  std::vector<filteredScanline> lines;
  for (std::size_t i = 0; i < types.size(); ++i) {
    lines.push_back({types[i], filtered.data() + i * stride, rows.data() + i * stride});
    if (start > 0) std::copy_n(done.begin() + static_cast<std::ptrdiff_t>(i * length), start, lines.back().row);
  }
  test::vectorLevelLimit limit(level);
  known = unfilterScanlines(lines, zero.data(), length, unit, start);
  // The slack after each row is the loops' to overwrite.
  std::vector<std::uint8_t> kept;
  for (std::size_t i = 0; i < types.size(); ++i)
    kept.insert(kept.end(), rows.begin() + static_cast<std::ptrdiff_t>(i * stride),
                rows.begin() + static_cast<std::ptrdiff_t>(i * stride + length));
  return kept;
}

TEST(PngFilters, EveryPathGivesThePlainLoopsBytes) {
  // Runs of scanlines that look left of every length up to past a band,
  // broken by none and up, and each filter alone.
  const std::vector<std::vector<int>> sequences = {{0},
                                                   {1},
                                                   {2},
                                                   {3},
                                                   {4},
                                                   {4, 4, 4, 4, 4, 4, 4, 4, 4},
                                                   {1, 3, 4, 2, 4, 4, 0, 3, 3, 3, 1, 2, 4, 1, 3, 4, 4, 4, 4},
                                                   {2, 2, 0, 1}};
  for (const int unit : {1, 2, 3, 4, 6, 8}) {
    for (const std::size_t pixels : {1, 2, 3, 5, 17, 64}) {
      const std::size_t length = pixels * static_cast<std::size_t>(unit);
      for (const auto& types : sequences) {
        bool known = false;
        const auto plain = unfiltered(types, length, unit, vectorLevel::portable, known);
        ASSERT_TRUE(known);
        for (const vectorLevel level : test::allVectorLevels) {
          EXPECT_EQ(unfiltered(types, length, unit, level, known), plain)
              << test::vectorLevelName(level) << " unit " << unit << " pixels " << pixels << " first type " << types[0]
              << " of " << types.size();
        }
      }
    }
  }
}

// A task that unfilters the right part of the rows, the left part being
// final already, gives the bytes of unfiltering them whole.
TEST(PngFilters, ThePartAfterAStartGivesTheWholeRowsBytes) {
  const std::vector<int> types = {4, 4, 1, 3, 2, 4, 0, 4, 3, 3, 1};
  for (const int unit : {1, 3, 4, 8}) {
    const std::size_t length = 37 * static_cast<std::size_t>(unit);
    bool known = false;
    const auto whole = unfiltered(types, length, unit, vectorLevel::portable, known);
    for (const std::size_t pixels : {1, 2, 19, 36, 37}) {
      const std::size_t start = pixels * static_cast<std::size_t>(unit);
      for (const vectorLevel level : test::allVectorLevels)
        EXPECT_EQ(unfiltered(types, length, unit, level, known, start, whole), whole)
            << test::vectorLevelName(level) << " unit " << unit << " from pixel " << pixels;
    }
  }
}

TEST(PngFilters, RefusesUnknownTypesAndUnits) {
  for (const vectorLevel level : test::allVectorLevels) {
    bool known = true;
    unfiltered({1, 5, 2}, 12, 3, level, known);
    EXPECT_FALSE(known) << "type 5, " << test::vectorLevelName(level);
    unfiltered({-1}, 12, 3, level, known);
    EXPECT_FALSE(known) << "type -1, " << test::vectorLevelName(level);
    for (const int unit : {0, 5, 7, 9}) {
      unfiltered({1}, 35, unit, level, known);
      EXPECT_FALSE(known) << "unit " << unit << ", " << test::vectorLevelName(level);
    }
    const std::vector<std::uint8_t> done(48, 0);
    unfiltered({1}, 24, 3, level, known, 4, done);
    EXPECT_FALSE(known) << "a start inside a pixel, " << test::vectorLevelName(level);
    unfiltered({1}, 24, 3, level, known, 27, done);
    EXPECT_FALSE(known) << "a start past the end, " << test::vectorLevelName(level);
  }
}

}  // namespace
}  // namespace tolvo
