#include "platform/pixel_memory.h"

#include <sys/mman.h>

#include <cstdlib>

namespace tolvo {
namespace {

// Transparent huge pages on Linux are 2 MiB; smaller pictures gain little.
constexpr std::size_t largePage = std::size_t{2} << 20;
constexpr std::size_t largeFrom = 2 * largePage;

}  // namespace

std::uint8_t* allocatePixelMemory(std::size_t bytes) noexcept {
  if (bytes < largeFrom) return static_cast<std::uint8_t*>(std::malloc(bytes == 0 ? 1 : bytes));
  void* memory = nullptr;
  if (posix_memalign(&memory, largePage, bytes) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
  // The whole large pages only, so that the picture takes no more memory
  // than its size; and only advice: where huge pages are off, the memory is
  // used as it is.
  madvise(memory, bytes / largePage * largePage, MADV_HUGEPAGE);
#endif
  return static_cast<std::uint8_t*>(memory);
}

void releasePixelMemory(std::uint8_t* memory) noexcept { std::free(memory); }

}  // namespace tolvo
