#pragma once
// Shrinking pictures so that no edge is longer than a limit.
#include "images/rgba_image.h"

namespace tolvo {

// The size a picture gets when fitted to `longestEdge`: unchanged when both
// edges fit, else both scaled by longestEdge / max(width, height) in double
// precision, truncated toward zero and at least 1 (3000×2000 at 1568 gives
// 1567×1045).
pixelSize fittedSize(pixelSize size, int longestEdge);

// The picture itself when it fits, else a Catmull-Rom scaled copy of the
// size `fittedSize` gives.
rgbaImage fitImage(rgbaImage image, int longestEdge);

}  // namespace tolvo
