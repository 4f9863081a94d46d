#pragma once
// Recognising an image format from the first bytes of a file, never from
// its name.
#include <cstdint>
#include <span>

namespace tolvo {

enum class imageFormat { unknown, png, jpeg, gif, webp };

// The format whose signature `head` starts with; unknown for anything else.
imageFormat sniffImageFormat(std::span<const std::uint8_t> head);

}  // namespace tolvo
