#pragma once
// Rows passed from one task of the attachment path to the next (from the
// decoding to the scaling, from the scaling to the encoding), through a ring
// of a few rows, so that they overlap.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "images/rgba_image.h"
#include "images/row_sink.h"

namespace tolvo {

// The decoder's side is the rowSink; the rows come out in order to a
// taker, on another task (`drain`) or, with no second task to be had, on
// the decoder's own as each is done (`takeOnDecoderTask`). Either way the
// taker sees the same rows in the same order.
class rowHandoff final : public rowSink {
 public:
  using taker = std::function<void(const std::uint8_t* row)>;

  // For `rows` rows of `rowBytes` bytes; the ring holds at most a few dozen.
  rowHandoff(int rows, std::size_t rowBytes);

  // False when the ring's memory could not be had.
  bool allocated() const { return !ring_.empty(); }

  std::uint8_t* rowAt(int y) override;
  void rowsDone(int rows) override;

  // The decoder is done, well or not: a drain waiting for rows that will
  // never come returns.
  void close();

  // On the other task: hands each row to `take` as it becomes final, until
  // every row was taken or the decoder closed without them.
  void drain(const taker& take);
  // Without another task: rowsDone hands the rows to `take` itself.
  void takeOnDecoderTask(taker take);

  // Whether every row of the region reached the taker.
  bool complete() const { return taken_.load() == height_; }

 private:
  void wakeDecoder(int taken);
  std::uint8_t* slot(int y) const { return ring_.data() + static_cast<std::size_t>(y % ringRows_) * stride_; }

  int height_;
  int ringRows_;
  std::size_t stride_;
  pixelBytes ring_;  // row y in slot y % ringRows_
  taker inlineTaker_;
  std::atomic<int> done_{0}, taken_{0};
  std::atomic<bool> closed_{false};
  // What a sleeping side waits for; the other wakes it only once that is
  // there, not for every row.
  std::atomic<int> drainWants_, decoderWants_;
  std::mutex mutex_;
  std::condition_variable rowsCame_, roomMade_;
};

// Takes a handoff's rows on a task of its own when `ownTask` is set and one
// can be had, else on the putting task as each is done. finish (or the
// destructor) closes the handoff and waits for that task.
class rowTakerTask {
 public:
  rowTakerTask(rowHandoff& handoff, rowHandoff::taker take, bool ownTask);
  ~rowTakerTask() { finish(); }
  rowTakerTask(const rowTakerTask&) = delete;
  rowTakerTask& operator=(const rowTakerTask&) = delete;

  void finish();

 private:
  rowHandoff& handoff_;
  rowHandoff::taker take_;
  std::thread task_;
};

}  // namespace tolvo
