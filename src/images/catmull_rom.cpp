#include "images/catmull_rom.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "images/resample_kernels.h"

namespace tolvo {

double catmullRom(double t) {
  if (t < 1) return (1.5 * t - 2.5) * t * t + 1;
  if (t < 2) return ((-0.5 * t + 2.5) * t - 4) * t + 2;
  return 0;
}

// The parts are named (not file-local) because the resampler's state,
// declared in the header, holds them.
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
// whatever the source width.
class horizontalWeights {
 public:
  static constexpr std::size_t maxTableEntries = std::size_t{1} << 22;

  horizontalWeights(int sourceWidth, int targetWidth)
      : kernel_(sourceWidth, targetWidth),
        sourceWidth_(sourceWidth),
        targetWidth_(targetWidth),
        taps_((kernel_.maxTaps() + 3) / 4 * 4) {
    if (rowWeightTableSlots(taps_, targetWidth) > maxTableEntries) return;
    first_.resize(static_cast<std::size_t>(targetWidth));
    table_.resize(rowWeightTableSlots(taps_, targetWidth));
    std::vector<std::int16_t> scratch(scratchSize());
    for (int x = 0; x < targetWidth; ++x) first_[static_cast<std::size_t>(x)] = place(x, table_.data(), x, scratch);
  }

  int taps() const { return taps_; }
  // The weights `resampleRow` needs room for.
  std::size_t scratchSize() const {
    return static_cast<std::size_t>(kernel_.maxTaps() + taps_) + rowWeightTableSlots(taps_, 1);
  }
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
      const int first = place(x, arranged, 0, scratch);
      resampleRowFixed(source, &first, arranged, taps_, 1, out + static_cast<std::size_t>(x) * 4);
    }
  }

 private:
  // Puts target pixel x's weights, arranged, into `table` as those of its
  // pixel `at` and returns the source pixel of the first slot. Slots past
  // the weights are zero; near the right edge the window moves left (zeros
  // first) so that every slot reads inside the row.
  int place(int x, std::int16_t* table, int at, std::vector<std::int16_t>& scratch) const {
    int count = 0;
    const int first = kernel_.weightsOf(x, scratch.data(), count);
    const int start = needsPadding() ? first : std::max(0, std::min(first, sourceWidth_ - taps_));
    std::int16_t* slots = scratch.data() + kernel_.maxTaps();
    std::fill(slots, slots + taps_, std::int16_t{0});
    std::copy(scratch.begin(), scratch.begin() + count, slots + (first - start));
    arrangeRowWeights(slots, taps_, table, at);
    return start;
  }

  axisKernel kernel_;
  int sourceWidth_, targetWidth_, taps_;
  std::vector<int> first_;
  std::vector<std::int16_t> table_;
};

}  // namespace resampleParts

struct streamingResample::parts {
  parts(pixelSize from, pixelSize to, rowSink& into)
      : sourceWidth(from.width),
        targetHeight(to.height),
        across(from.width, to.width),
        down(from.height, to.height),
        out(into),
        rowValues(static_cast<std::size_t>(to.width) * 4),
        ringRows(down.maxTaps()),
        ring(rowValues * static_cast<std::size_t>(ringRows)),
        rowPointers(static_cast<std::size_t>(ringRows)),
        weights(static_cast<std::size_t>(ringRows)),
        scratch(across.scratchSize()) {
    if (across.needsPadding()) padded.assign((static_cast<std::size_t>(from.width) + across.taps()) * 4, 0);
    nextTargetFirst = down.weightsOf(0, weights.data(), nextTargetCount);
  }

  std::int16_t* ringRow(int r) { return ring.data() + static_cast<std::size_t>(r % ringRows) * rowValues; }

  int sourceWidth, targetHeight;
  const resampleParts::horizontalWeights across;
  const resampleParts::axisKernel down;
  rowSink& out;
  std::size_t rowValues;
  // The horizontally resampled source rows, row r in slot r % ringRows:
  // as many as one target row reads, so that a row is overwritten only
  // once every target row reading it is made.
  int ringRows;
  std::vector<std::int16_t> ring;
  std::vector<const std::int16_t*> rowPointers;
  std::vector<std::int16_t> weights, scratch;  // the next target row's weights
  std::vector<std::uint8_t> padded;
  int rowsIn = 0;
  int nextTarget = 0;  // the next target row to make, its first source row and their count
  int nextTargetFirst = 0, nextTargetCount = 0;
};

streamingResample::streamingResample(pixelSize source, pixelSize target, rowSink& out)
    : parts_(std::make_unique<parts>(source, target, out)) {}

streamingResample::~streamingResample() = default;

void streamingResample::addRow(const std::uint8_t* pixels) {
  parts& work = *parts_;
  const int r = work.rowsIn++;
  if (!work.padded.empty()) {
    std::memcpy(work.padded.data(), pixels, static_cast<std::size_t>(work.sourceWidth) * 4);
    pixels = work.padded.data();
  }
  work.across.resampleRow(pixels, work.ringRow(r), work.scratch);
  while (work.nextTarget < work.targetHeight && work.nextTargetFirst + work.nextTargetCount - 1 <= r) {
    for (int k = 0; k < work.nextTargetCount; ++k)
      work.rowPointers[static_cast<std::size_t>(k)] = work.ringRow(work.nextTargetFirst + k);
    combineRowsFixed(work.rowPointers.data(), work.weights.data(), work.nextTargetCount, work.rowValues,
                     work.out.rowAt(work.nextTarget));
    work.out.rowsDone(work.nextTarget + 1);
    if (++work.nextTarget < work.targetHeight)
      work.nextTargetFirst = work.down.weightsOf(work.nextTarget, work.weights.data(), work.nextTargetCount);
  }
}

rgbaImage resampleCatmullRom(rgbaView source, pixelSize target) {
  pictureSink scaled(target);
  streamingResample resample({source.width, source.height}, target, scaled);
  for (int y = 0; y < source.height; ++y) resample.addRow(source.row(y));
  return scaled.take();
}

}  // namespace tolvo
