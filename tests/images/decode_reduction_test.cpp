// The decoder's reduction: the largest that leaves the picture at least the
// target on both edges, and the region of the reduced picture that covers a
// region of the whole one.
#include "images/decode_reduction.h"

#include <gtest/gtest.h>

namespace tolvo {
namespace {

TEST(DecodeReduction, TheLargestThatKeepsBothEdgesAtLeastTheTarget) {
  const struct {
    pixelSize area, target;
    int factor;
  } cases[] = {
      {{3136, 2352}, {1568, 1176}, 2},  // twice the target on both edges
      {{3135, 2352}, {1568, 1176}, 1},  // one pixel short across
      {{3136, 2351}, {1568, 1176}, 1},  // one pixel short down
      {{3137, 2353}, {1568, 1176}, 2},
      {{6271, 4704}, {1568, 1176}, 2},  // just under four times
      {{6272, 4704}, {1568, 1176}, 4},
      {{6273, 4705}, {1568, 1176}, 4},
      {{12543, 9408}, {1568, 1176}, 4},
      {{12544, 9408}, {1568, 1176}, 8},
      {{60000, 30000}, {1568, 784}, 8},  // never more than 8
      {{1568, 1176}, {1568, 1176}, 1},   // nothing to shrink
      {{4000, 1}, {1568, 1}, 1},         // a row cannot be halved
      {{1, 4000}, {1, 1568}, 1},
      {{2, 2}, {1, 1}, 2},
      {{8, 8}, {1, 1}, 8},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decodeReductionFor(c.area, c.target), c.factor)
        << c.area.width << "x" << c.area.height << " to " << c.target.width << "x" << c.target.height;
}

TEST(DecodeReduction, EdgesRoundedUpAsTheLibraryGivesThem) {
  const struct {
    pixelSize size;
    int factor;
    pixelSize reduced;
  } cases[] = {
      {{4032, 3024}, 2, {2016, 1512}},
      {{4033, 3025}, 2, {2017, 1513}},
      {{4033, 3025}, 8, {505, 379}},
      {{1, 1}, 8, {1, 1}},
      {{9, 7}, 4, {3, 2}},
      {{100, 50}, 1, {100, 50}},
  };
  for (const auto& c : cases) {
    const pixelSize reduced = reducedSize(c.size, c.factor);
    EXPECT_EQ(reduced.width, c.reduced.width) << c.size.width << " / " << c.factor;
    EXPECT_EQ(reduced.height, c.reduced.height) << c.size.height << " / " << c.factor;
  }
}

// Left and top down, right and bottom up: the reduced region covers every
// pixel of the whole one, and never reaches past the reduced picture.
TEST(DecodeReduction, RegionsCoverWhatTheyCoveredAtEveryEdge) {
  const struct {
    imageRegion area;
    int factor;
    imageRegion reduced;
  } cases[] = {
      {{0, 0, 4032, 3024}, 2, {0, 0, 2016, 1512}},
      {{0, 0, 4033, 3025}, 2, {0, 0, 2017, 1513}},  // the last pixels make a reduced pixel of their own
      {{1, 1, 4033, 3025}, 2, {0, 0, 2017, 1513}},
      {{2, 3, 10, 11}, 2, {1, 1, 5, 6}},
      {{7, 7, 9, 9}, 8, {0, 0, 2, 2}},
      {{8, 16, 16, 24}, 8, {1, 2, 2, 3}},
      {{5, 6, 7, 8}, 1, {5, 6, 7, 8}},
  };
  for (const auto& c : cases) {
    const imageRegion reduced = reducedRegion(c.area, c.factor);
    EXPECT_EQ(reduced.left, c.reduced.left);
    EXPECT_EQ(reduced.top, c.reduced.top);
    EXPECT_EQ(reduced.right, c.reduced.right);
    EXPECT_EQ(reduced.bottom, c.reduced.bottom);
  }
}

}  // namespace
}  // namespace tolvo
