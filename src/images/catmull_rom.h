#pragma once
// Separable Catmull-Rom resampling of premultiplied RGBA pictures.
#include <memory>

#include "images/rgba_image.h"
#include "images/row_progress.h"

namespace tolvo {

// The Catmull-Rom cubic at distance t ≥ 0: (1.5t − 2.5)t² + 1 below 1,
// ((−0.5t + 2.5)t − 4)t + 2 from 1 to 2, and 0 from 2 on.
double catmullRom(double t);

// Resamples `source` to `target` size. Target pixel i of an axis is centred
// at (i + 0.5) × source/target in source coordinates; when shrinking, the
// kernel is stretched by source/target so that every source pixel
// contributes. Source pixels outside the picture are left out and the
// weights of each target pixel are normalised to sum to 1. Results are
// rounded and clamped to 0..255 per channel; worked out in fixed point, they
// are within 1 of the exact evaluation. Besides the result it keeps only
// the horizontally resampled rows that one target row reads and weight
// tables of a few MiB at most, whatever the source's size.
//
// When `rows` is given, the source belongs to a picture still being
// decoded: source row y is read only after `rows` reports row
// `rowOffset + y` final, so the work overlaps the decoding. Returns an
// empty image when decoding fails.
rgbaImage resampleCatmullRom(rgbaView source, pixelSize target, rowFeed* rows = nullptr, int rowOffset = 0);

// The same resampling shared by two tasks: one follows the source rows as
// they become final (`fromTop`), the other joins in once they all are
// (`fromBottom`). Each target row is computed by exactly one of them, the
// same way whichever it is, so the result does not depend on how the work
// was split.
class sharedResample {
 public:
  sharedResample(rgbaView source, pixelSize target);
  ~sharedResample();
  sharedResample(const sharedResample&) = delete;
  sharedResample& operator=(const sharedResample&) = delete;

  // Computes target rows from the top down until it meets the other task,
  // reading source row y only once `rows` (when given) reports row
  // `rowOffset + y` final. False when decoding failed.
  bool fromTop(rowFeed* rows, int rowOffset);
  // Computes target rows from the bottom up until it meets the other task;
  // every source row must be final.
  void fromBottom();
  // The result, once both tasks are done (or the only one is).
  rgbaImage take();

  struct shared;  // what both tasks work on

 private:
  std::unique_ptr<shared> shared_;
};

}  // namespace tolvo
