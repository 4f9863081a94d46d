#include "platform/pixel_memory.h"

#include <cstdlib>

namespace tolvo {

// Large pages on Windows need a privilege that users do not have.
std::uint8_t* allocatePixelMemory(std::size_t bytes) noexcept {
  return static_cast<std::uint8_t*>(std::malloc(bytes == 0 ? 1 : bytes));
}

void releasePixelMemory(std::uint8_t* memory) noexcept { std::free(memory); }

}  // namespace tolvo
