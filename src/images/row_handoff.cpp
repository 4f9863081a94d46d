#include "images/row_handoff.h"

#include <algorithm>
#include <climits>
#include <system_error>

namespace tolvo {
namespace {

// Rows in the ring, and rows each side waits for at a time: the decoder
// runs at most rowsAheadOfDone rows past what it reported, so a ring of
// more than both together never leaves the two waiting for each other.
constexpr int handoffRingRows = 128;
constexpr int handoffBatchRows = 48;
static_assert(handoffRingRows >= handoffBatchRows + rowsAheadOfDone);

}  // namespace

rowHandoff::rowHandoff(int rows, std::size_t rowBytes)
    : height_(rows),
      ringRows_(std::min(handoffRingRows, rows)),
      // Whole cache lines a row, so that no line holds two rows.
      stride_((rowBytes + 63) / 64 * 64),
      ring_(stride_ * static_cast<std::size_t>(ringRows_)),
      drainWants_(INT_MAX),
      decoderWants_(INT_MAX) {}

std::uint8_t* rowHandoff::rowAt(int y) {
  // Row y takes the slot of row y − ringRows_, which must have been taken.
  const int needed = y - ringRows_ + 1;
  if (taken_.load() < needed) {
    // A batch more than needed, of rows already done, so that the drain
    // wakes this task once for several rows.
    const int wanted = std::max(needed, std::min(needed + handoffBatchRows, done_.load()));
    std::unique_lock lock(mutex_);
    decoderWants_.store(wanted);
    roomMade_.wait(lock, [&] { return taken_.load() >= wanted; });
    decoderWants_.store(INT_MAX);
  }
  return slot(y);
}

void rowHandoff::rowsDone(int rows) {
  if (inlineTaker_) {
    for (int y = taken_.load(); y < rows; ++y) {
      inlineTaker_(slot(y));
      taken_.store(y + 1);
    }
    return;
  }
  done_.store(rows);
  if (rows >= drainWants_.load()) {
    std::lock_guard lock(mutex_);
    rowsCame_.notify_one();
  }
}

void rowHandoff::close() {
  closed_.store(true);
  std::lock_guard lock(mutex_);
  rowsCame_.notify_one();
}

void rowHandoff::wakeDecoder(int taken) {
  if (taken < decoderWants_.load()) return;
  std::lock_guard lock(mutex_);
  roomMade_.notify_one();
}

void rowHandoff::drain(const taker& take) {
  for (int y = 0; y < height_;) {
    int ready = done_.load();
    if (ready <= y) {
      const int wanted = std::min(height_, y + handoffBatchRows);
      std::unique_lock lock(mutex_);
      drainWants_.store(wanted);
      rowsCame_.wait(lock, [&] { return done_.load() >= wanted || closed_.load(); });
      drainWants_.store(INT_MAX);
      ready = done_.load();
      if (ready <= y) return;  // closed without them
    }
    for (; y < ready; ++y) {
      take(slot(y));
      taken_.store(y + 1);
      wakeDecoder(y + 1);
    }
  }
}

void rowHandoff::takeOnDecoderTask(taker take) { inlineTaker_ = std::move(take); }

rowTakerTask::rowTakerTask(rowHandoff& handoff, rowHandoff::taker take, bool ownTask)
    : handoff_(handoff), take_(std::move(take)) {
  if (ownTask) {
    try {
      task_ = std::thread([this] { handoff_.drain(take_); });
    } catch (const std::system_error&) {
      // No task to be had: the putting task takes the rows too.
    }
  }
  if (!task_.joinable()) handoff_.takeOnDecoderTask(take_);
}

void rowTakerTask::finish() {
  handoff_.close();
  if (task_.joinable()) task_.join();
}

}  // namespace tolvo
