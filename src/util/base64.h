#pragma once
// Base64 in the standard alphabet with "=" padding.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolvo {

// The length of the Base64 text for `byteCount` bytes.
constexpr std::size_t base64Length(std::size_t byteCount) { return (byteCount + 2) / 3 * 4; }

// Appends the Base64 text of `bytes` to `out`.
void appendBase64(std::string& out, std::span<const std::uint8_t> bytes);

// The bytes a Base64 text stands for; white space is skipped and padding is
// optional. Nothing for any other character or a text that ends mid-byte.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text);

}  // namespace tolvo
