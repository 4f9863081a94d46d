#pragma once
// Base64 in the standard alphabet with "=" padding.
#include <cstdint>
#include <span>
#include <string>

namespace tolvo {

// The length of the Base64 text for `byteCount` bytes.
constexpr std::size_t base64Length(std::size_t byteCount) { return (byteCount + 2) / 3 * 4; }

// Appends the Base64 text of `bytes` to `out`.
void appendBase64(std::string& out, std::span<const std::uint8_t> bytes);

}  // namespace tolvo
