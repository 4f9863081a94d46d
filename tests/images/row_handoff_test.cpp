// Rows through the ring between the decoding task and the scaling one: in
// order, each exactly once, whichever task takes them, and a decoder that
// stops early leaves the taker with less than the whole, never waiting.
#include "images/row_handoff.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace tolvo {
namespace {

// Row y holds y in every byte of its first pixel and its width after.
void drawRow(std::uint8_t* row, int width, int y) {
  std::memset(row, y & 0xff, 4);
  for (int x = 1; x < width; ++x) std::memset(row + static_cast<std::size_t>(x) * 4, (y * 7 + x) & 0xff, 4);
}

// Puts `rows` of `size.height` rows, reporting them done every `every`
// rows (and at the end), as a decoder does.
void decodeRows(rowHandoff& handoff, pixelSize size, int rows, int every) {
  for (int y = 0; y < rows; ++y) {
    drawRow(handoff.rowAt(y), size.width, y);
    if ((y + 1) % every == 0 || y + 1 == rows) handoff.rowsDone(y + 1);
  }
}

std::vector<std::vector<std::uint8_t>> expectedRows(pixelSize size, int rows) {
  std::vector<std::vector<std::uint8_t>> all;
  for (int y = 0; y < rows; ++y) {
    std::vector<std::uint8_t> row(static_cast<std::size_t>(size.width) * 4);
    drawRow(row.data(), size.width, y);
    all.push_back(row);
  }
  return all;
}

struct handoffCase {
  pixelSize size;
  int every;  // rows between reports
};

// Heights below, at and above the ring's rows, batches of one row to the
// most a decoder may run ahead.
const handoffCase handoffCases[] = {{{5, 1}, 1},    {{3, 7}, 2},     {{17, 127}, 4}, {{17, 128}, 16}, {{9, 129}, 1},
                                    {{33, 400}, 3}, {{1, 1000}, 16}, {{64, 131}, 5}, {{2, 47}, 16},   {{2, 49}, 7}};

TEST(RowHandoff, RowsReachTheOtherTaskInOrderOnce) {
  for (const handoffCase& c : handoffCases) {
    rowHandoff handoff(c.size.height, static_cast<std::size_t>(c.size.width) * 4);
    ASSERT_TRUE(handoff.allocated());
    std::vector<std::vector<std::uint8_t>> taken;
    const auto bytes = static_cast<std::size_t>(c.size.width) * 4;
    std::thread taker([&] { handoff.drain([&](const std::uint8_t* row) { taken.emplace_back(row, row + bytes); }); });
    decodeRows(handoff, c.size, c.size.height, c.every);
    handoff.close();
    taker.join();
    EXPECT_TRUE(handoff.complete()) << c.size.width << "x" << c.size.height;
    EXPECT_EQ(taken, expectedRows(c.size, c.size.height)) << c.size.width << "x" << c.size.height;
  }
}

TEST(RowHandoff, WithoutASecondTaskTheDecoderTaskTakesEachRowWhenDone) {
  for (const handoffCase& c : handoffCases) {
    rowHandoff handoff(c.size.height, static_cast<std::size_t>(c.size.width) * 4);
    std::vector<std::vector<std::uint8_t>> taken;
    const auto bytes = static_cast<std::size_t>(c.size.width) * 4;
    int reported = 0;
    handoff.takeOnDecoderTask([&](const std::uint8_t* row) { taken.emplace_back(row, row + bytes); });
    for (int y = 0; y < c.size.height; ++y) {
      drawRow(handoff.rowAt(y), c.size.width, y);
      if ((y + 1) % c.every == 0 || y + 1 == c.size.height) {
        handoff.rowsDone(y + 1);
        reported = y + 1;
        EXPECT_EQ(static_cast<int>(taken.size()), reported) << "taken as soon as done";
      }
    }
    handoff.close();
    EXPECT_TRUE(handoff.complete());
    EXPECT_EQ(taken, expectedRows(c.size, c.size.height)) << c.size.width << "x" << c.size.height;
  }
}

// The decoder fails part way (or at once): the taker gets the rows that
// were done and returns once the decoder closes; the rows are not complete.
TEST(RowHandoff, ADecoderThatStopsEarlyLeavesItIncomplete) {
  const pixelSize size{11, 300};
  for (const int rows : {0, 1, 15, 16, 48, 49, 128, 129, 299}) {
    for (const bool secondTask : {true, false}) {
      rowHandoff handoff(size.height, static_cast<std::size_t>(size.width) * 4);
      int taken = 0;
      std::thread taker;
      if (secondTask) taker = std::thread([&] { handoff.drain([&](const std::uint8_t*) { ++taken; }); });
      else handoff.takeOnDecoderTask([&](const std::uint8_t*) { ++taken; });
      decodeRows(handoff, size, rows, 4);
      handoff.close();
      if (taker.joinable()) taker.join();
      EXPECT_FALSE(handoff.complete()) << rows << " rows";
      EXPECT_EQ(taken, rows) << (secondTask ? "second task" : "decoder task");
    }
  }
}

// The taker's task: its own when asked for, else the putting one; either
// way every row comes in order, and finishing waits for the last one.
TEST(RowTakerTask, TakesTheRowsOnItsOwnTaskOrThePuttingOne) {
  const pixelSize size{7, 201};
  for (const bool ownTask : {true, false}) {
    for (const int rows : {0, 1, 200, 201}) {
      rowHandoff handoff(size.height, static_cast<std::size_t>(size.width) * 4);
      std::vector<std::vector<std::uint8_t>> taken;
      bool onPuttingTask = false, elsewhere = false;
      const std::thread::id putting = std::this_thread::get_id();
      rowTakerTask taker(
          handoff,
          [&](const std::uint8_t* row) {
            (std::this_thread::get_id() == putting ? onPuttingTask : elsewhere) = true;
            taken.emplace_back(row, row + static_cast<std::size_t>(size.width) * 4);
          },
          ownTask);
      decodeRows(handoff, size, rows, 3);
      taker.finish();
      EXPECT_EQ(handoff.complete(), rows == size.height) << rows;
      EXPECT_EQ(taken, expectedRows(size, rows)) << rows;
      EXPECT_FALSE(ownTask ? onPuttingTask : elsewhere) << (ownTask ? "own task" : "putting task") << " " << rows;
    }
  }
}

}  // namespace
}  // namespace tolvo
