#pragma once
// The pixels of an X display's whole screen, read through shared memory
// where the server is on this machine and through the connection otherwise.
// Only POSIX files include this header.
#include <cstdint>
#include <vector>

#include "desktop/x11_display.h"
#include "util/result.h"

namespace tolvo {

struct rgbPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // rows of width × 3 bytes, red first
};

Result<rgbPicture> captureScreenPixels(x11Display& display);

}  // namespace tolvo
