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

// Unfilters random scanlines of the given filter types at one level.
std::vector<std::uint8_t> unfiltered(const std::vector<int>& types, std::size_t length, int unit, vectorLevel level,
                                     bool& known) {
  std::mt19937 random(static_cast<unsigned>(length * 31 + static_cast<std::size_t>(unit)));
  const std::size_t stride = length + scanlineSlack;
  std::vector<std::uint8_t> filtered(stride * types.size());
  for (auto& byte : filtered) byte = static_cast<std::uint8_t>(random());
  std::vector<std::uint8_t> rows(stride * types.size(), 0), zero(stride, 0);
  std::vector<filteredScanline> lines;
  for (std::size_t i = 0; i < types.size(); ++i)
    lines.push_back({types[i], filtered.data() + i * stride, rows.data() + i * stride});
  test::vectorLevelLimit limit(level);
  known = unfilterScanlines(lines, zero.data(), length, unit);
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
                                                   {2, 2, 0, 1},
                                                   // Bands that start looking left with up and none after.
                                                   {4, 2, 2, 2, 1, 0, 0, 0, 3, 2, 0},
                                                   {2, 4, 0, 2}};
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
  }
}

}  // namespace
}  // namespace tolvo
