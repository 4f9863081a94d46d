#pragma once
// Separable Catmull-Rom resampling of premultiplied RGBA pictures.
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
// rounded and clamped to 0..255 per channel.
//
// When `rows` is given, the source belongs to a picture still being
// decoded: source row y is read only after `rows` reports row
// `rowOffset + y` final, so the work overlaps the decoding. Returns an
// empty image when decoding fails.
rgbaImage resampleCatmullRom(rgbaView source, pixelSize target, rowFeed* rows = nullptr, int rowOffset = 0);

}  // namespace tolvo
