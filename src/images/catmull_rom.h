#pragma once
// Separable Catmull-Rom resampling of premultiplied RGBA pictures.
#include <cstdint>
#include <memory>

#include "images/rgba_image.h"
#include "images/row_sink.h"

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
// are within 1 of the exact evaluation.
rgbaImage resampleCatmullRom(rgbaView source, pixelSize target);

// The same resampling fed one source row after the other, as a decoder
// finishes them: each row is resampled across at once into a ring of the
// rows the next target rows read, and each target row is made, into `out`,
// as soon as its last source row is in. It keeps only that ring and weight
// tables of a few MiB at most, whatever the source's size; the bytes are
// those of resampleCatmullRom.
class streamingResample {
 public:
  streamingResample(pixelSize source, pixelSize target, rowSink& out);
  ~streamingResample();
  streamingResample(const streamingResample&) = delete;
  streamingResample& operator=(const streamingResample&) = delete;

  // The next source row: the source's width of premultiplied RGBA.
  void addRow(const std::uint8_t* pixels);

  struct parts;

 private:
  std::unique_ptr<parts> parts_;
};

}  // namespace tolvo
