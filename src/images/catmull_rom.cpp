#include "images/catmull_rom.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "images/resample_kernels.h"

namespace tolvo {

double catmullRom(double t) {
  if (t < 1) return (1.5 * t - 2.5) * t * t + 1;
  if (t < 2) return ((-0.5 * t + 2.5) * t - 4) * t + 2;
  return 0;
}

// The parts are named (not file-local) because the state that the two
// tasks share holds them.
namespace resampleParts {

// How target pixels of one axis read the source axis.
class axisKernel {
 public:
  axisKernel(int sourceSize, int targetSize)
      : sourceSize_(sourceSize),
        scale_(static_cast<double>(sourceSize) / targetSize),
        stretch_(std::max(scale_, 1.0)),
        // Source pixel j (centre j + 0.5) is within reach of a centre c when
        // |j + 0.5 − c| < 2·stretch: at most ⌈4·stretch⌉ + 1 of them.
        maxTaps_(static_cast<int>(std::min<double>(std::ceil(4 * stretch_) + 1, sourceSize))) {}

  int maxTaps() const { return maxTaps_; }

  // The fixed-point weights of target pixel i, normalised to sum to exactly
  // resampleOne, into `weights` (room for maxTaps()); returns the first
  // source pixel and sets `count`.
  int weightsOf(int i, std::int16_t* weights, int& count) const {
    const double centre = (i + 0.5) * scale_;
    const double reach = 2 * stretch_;
    int first = std::max(static_cast<int>(std::floor(centre - 0.5 - reach)) + 1, 0);
    int last = std::min(static_cast<int>(std::ceil(centre - 0.5 + reach)) - 1, sourceSize_ - 1);
    const auto at = [&](int j) { return catmullRom(std::abs(j + 0.5 - centre) / stretch_); };
    // Pixels at the very edge of the reach weigh nothing.
    while (last > first && at(last) == 0) --last;
    while (first < last && at(first) == 0) ++first;
    double sum = 0;
    for (int j = first; j <= last; ++j) sum += at(j);
    count = last - first + 1;
    // Each weight is the step of the rounded running total, so the weights
    // sum to exactly one (a flat area keeps its value) and even kernels
    // stretched over thousands of pixels, whose weights are each below the
    // fixed-point step, still average them all.
    double running = 0;
    int rounded = 0;
    for (int k = 0; k < count; ++k) {
      running += at(first + k) / sum * resampleOne;
      const int next = static_cast<int>(std::lround(running));
      weights[k] = static_cast<std::int16_t>(next - rounded);
      rounded = next;
    }
    return first;
  }

 private:
  int sourceSize_;
  double scale_, stretch_;
  int maxTaps_;
};

// The horizontal weights: arranged for resampleRowFixed, `taps` of them per
// target pixel (a multiple of four, zero-padded), in a table when it stays
// small, else worked out for each row again, so that its memory is bounded
// whatever the source width. Read-only once made, so that two tasks can
// share it.
class horizontalWeights {
 public:
  static constexpr std::size_t maxTableEntries = std::size_t{1} << 22;

  horizontalWeights(int sourceWidth, int targetWidth)
      : kernel_(sourceWidth, targetWidth),
        sourceWidth_(sourceWidth),
        targetWidth_(targetWidth),
        taps_((kernel_.maxTaps() + 3) / 4 * 4),
        slots_(rowWeightSlots(taps_)) {
    if (static_cast<std::size_t>(targetWidth) * static_cast<std::size_t>(slots_) > maxTableEntries) return;
    first_.resize(static_cast<std::size_t>(targetWidth));
    table_.resize(static_cast<std::size_t>(targetWidth) * static_cast<std::size_t>(slots_));
    std::vector<std::int16_t> scratch(scratchSize());
    for (int x = 0; x < targetWidth; ++x)
      first_[static_cast<std::size_t>(x)] = place(x, table_.data() + static_cast<std::size_t>(x) * slots_, scratch);
  }

  int taps() const { return taps_; }
  // The weights `resampleRow` needs room for.
  std::size_t scratchSize() const { return static_cast<std::size_t>(kernel_.maxTaps() + taps_ + slots_); }
  // Whether the source row needs `taps` pixels of zero padding: it is
  // narrower than one target pixel's slots.
  bool needsPadding() const { return sourceWidth_ < taps_; }

  // Resamples one source row (padded when needsPadding()) into `out`;
  // `scratch` holds scratchSize() weights.
  void resampleRow(const std::uint8_t* source, std::int16_t* out, std::vector<std::int16_t>& scratch) const {
    if (!table_.empty()) {
      resampleRowFixed(source, first_.data(), table_.data(), taps_, targetWidth_, out);
      return;
    }
    std::int16_t* arranged = scratch.data() + kernel_.maxTaps() + taps_;
    for (int x = 0; x < targetWidth_; ++x) {
      const int first = place(x, arranged, scratch);
      resampleRowFixed(source, &first, arranged, taps_, 1, out + static_cast<std::size_t>(x) * 4);
    }
  }

 private:
  // Puts target pixel x's weights, arranged, into `arranged` and returns the
  // source pixel of the first slot. Slots past the weights are zero; near
  // the right edge the window moves left (zeros first) so that every slot
  // reads inside the row.
  int place(int x, std::int16_t* arranged, std::vector<std::int16_t>& scratch) const {
    int count = 0;
    const int first = kernel_.weightsOf(x, scratch.data(), count);
    const int start = needsPadding() ? first : std::max(0, std::min(first, sourceWidth_ - taps_));
    std::int16_t* slots = scratch.data() + kernel_.maxTaps();
    std::fill(slots, slots + taps_, std::int16_t{0});
    std::copy(scratch.begin(), scratch.begin() + count, slots + (first - start));
    arrangeRowWeights(slots, taps_, arranged);
    return start;
  }

  axisKernel kernel_;
  int sourceWidth_, targetWidth_, taps_, slots_;
  std::vector<int> first_;
  std::vector<std::int16_t> table_;
};

}  // namespace resampleParts

struct sharedResample::shared {
  shared(rgbaView from, pixelSize to)
      : source(from), across(from.width, to.width), down(from.height, to.height), result(to.width, to.height) {}

  rgbaView source;
  const resampleParts::horizontalWeights across;
  const resampleParts::axisKernel down;
  rgbaImage result;
  std::mutex mutex;
  int top = 0;                   // the next target row from the top
  int bottom = result.height();  // one past the next target row from the bottom
};

namespace {

constexpr int rowsAhead = 8;

// One task's share: its own ring of the horizontally resampled source rows
// that the current target row reads (source row r in slot r % size).
class bandWorker {
 public:
  explicit bandWorker(sharedResample::shared& work)
      : work_(work),
        rowValues_(static_cast<std::size_t>(work.result.width()) * 4),
        ringRows_(work.down.maxTaps()),
        ring_(rowValues_ * static_cast<std::size_t>(ringRows_)),
        held_(static_cast<std::size_t>(ringRows_), -1),
        rowPointers_(static_cast<std::size_t>(ringRows_)),
        weights_(static_cast<std::size_t>(ringRows_)),
        scratch_(work.across.scratchSize()) {
    if (work.across.needsPadding())
      padded_.assign((static_cast<std::size_t>(work.source.width) + work.across.taps()) * 4, 0);
  }

  // Computes target row y; false when a source row it needs never came.
  bool targetRow(int y, rowFeed* rows, int rowOffset) {
    int count = 0;
    const int first = work_.down.weightsOf(y, weights_.data(), count);
    for (int k = 0; k < count; ++k) {
      const int r = first + k;
      const auto slot = static_cast<std::size_t>(r % ringRows_);
      std::int16_t* row = ring_.data() + slot * rowValues_;
      rowPointers_[static_cast<std::size_t>(k)] = row;
      if (held_[slot] == r) continue;
      if (rows && r >= rowsReady_) {
        // A few rows more than this one, so that the decoder wakes this
        // task once for several of its rows.
        const int wanted = std::min(r + 1 + rowsAhead, work_.source.height);
        const int finished = rows->awaitRows(rowOffset + wanted);
        if (finished < 0) return false;
        rowsReady_ = finished - rowOffset;
      }
      const std::uint8_t* pixels = work_.source.row(r);
      if (!padded_.empty()) {
        std::memcpy(padded_.data(), pixels, static_cast<std::size_t>(work_.source.width) * 4);
        pixels = padded_.data();
      }
      work_.across.resampleRow(pixels, row, scratch_);
      held_[slot] = r;
    }
    combineRowsFixed(rowPointers_.data(), weights_.data(), count, rowValues_, work_.result.row(y));
    return true;
  }

 private:
  sharedResample::shared& work_;
  std::size_t rowValues_;
  int ringRows_;
  std::vector<std::int16_t> ring_;
  std::vector<int> held_;  // the source row each slot holds, -1 for none
  std::vector<const std::int16_t*> rowPointers_;
  std::vector<std::int16_t> weights_, scratch_;
  std::vector<std::uint8_t> padded_;
  int rowsReady_ = 0;
};

}  // namespace

sharedResample::sharedResample(rgbaView source, pixelSize target) : shared_(std::make_unique<shared>(source, target)) {}

sharedResample::~sharedResample() = default;

bool sharedResample::fromTop(rowFeed* rows, int rowOffset) {
  bandWorker worker(*shared_);
  for (;;) {
    int y;
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->top >= shared_->bottom) return true;
      y = shared_->top++;
    }
    if (!worker.targetRow(y, rows, rowOffset)) return false;
  }
}

void sharedResample::fromBottom() {
  bandWorker worker(*shared_);
  for (;;) {
    int y;
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->bottom <= shared_->top) return;
      y = --shared_->bottom;
    }
    worker.targetRow(y, nullptr, 0);
  }
}

rgbaImage sharedResample::take() { return std::move(shared_->result); }

rgbaImage resampleCatmullRom(rgbaView source, pixelSize target, rowFeed* rows, int rowOffset) {
  sharedResample resample(source, target);
  if (!resample.fromTop(rows, rowOffset)) return {};
  return resample.take();
}

}  // namespace tolvo
