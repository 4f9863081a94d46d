#pragma once
// Memory for the pixels of pictures. A picture of megabytes is written once
// from start to end, so taking it in large pages where the system offers
// them saves a page fault for every few kilobytes, which on a virtual
// machine costs more than decoding the pixels.
#include <cstddef>
#include <cstdint>

namespace tolvo {

// `bytes` of uninitialised memory, or null when there is not enough.
std::uint8_t* allocatePixelMemory(std::size_t bytes) noexcept;
void releasePixelMemory(std::uint8_t* memory) noexcept;

}  // namespace tolvo
