#pragma once
// Shrinking while decoding: a decoder that can give its picture at a half,
// a quarter or an eighth of its size (a JPEG's DCT scaling) does the bulk of
// a large reduction cheaply, and the resampler the rest.
#include "images/rgba_image.h"

namespace tolvo {

// The largest of 8, 4 and 2 by which `area` can be divided and still be at
// least `target` on both edges (area ≥ factor × target), else 1: the
// decoder's reduction never leaves the resampler less than it must make.
int decodeReductionFor(pixelSize area, pixelSize target);

// The size of a picture of `size` decoded at 1/`factor`: each edge divided
// and rounded up, as a JPEG's scaled decoding gives it.
pixelSize reducedSize(pixelSize size, int factor);

// The region of the reduced picture that covers `area` (in the full
// picture's pixels): its edges divided, left and top rounded down, right and
// bottom rounded up, so that it is never smaller than area / factor.
imageRegion reducedRegion(const imageRegion& area, int factor);

}  // namespace tolvo
