#pragma once
// Paths are UTF-8 text in the program; std::filesystem needs the platform's
// own encoding, which on Windows is UTF-16.
#include <filesystem>
#include <string>
#include <string_view>

namespace tolvo {

inline std::filesystem::path pathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The path with forward slashes on every platform, as results show paths.
inline std::string genericUtf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace tolvo
