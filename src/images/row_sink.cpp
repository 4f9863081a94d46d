/*
 * Copies the rows of a picture that fall in a region into a sink, renumbered from the region's
 * top.
 */
#include "images/row_sink.h"

#include <algorithm>
#include <cstring>

namespace tolvo {

void putRegionRows(rgbaView picture, const imageRegion& region, int from, int to, rowSink& sink) {
  const int top = static_cast<int>(region.top);
  const int first = std::max(from, top), end = std::min(to, static_cast<int>(region.bottom));
  const auto bytes = static_cast<std::size_t>(region.right - region.left) * 4;
  const auto left = static_cast<std::size_t>(region.left) * 4;
  for (int y = first; y < end; ++y) {
    std::memcpy(sink.rowAt(y - top), picture.row(y) + left, bytes);
    // Reporting after every 16 copied rows, and after the last, keeps rowAt within
    // rowsAheadOfDone.
    if (y + 1 == end || (y + 1 - first) % rowsAheadOfDone == 0) sink.rowsDone(y + 1 - top);
  }
}

}  // namespace tolvo
