#include "workspace/rare_byte_finder.h"

#include <cstring>

namespace tolvo {
namespace {

// Printable bytes and blanks, the most frequent first, as counted in the
// system's C and C++ headers; a byte not listed is rarer than all of them.
constexpr std::string_view byFrequency =
    " e_tnsiroa\ncdlSEpf*uT)(,hINOLCmRAP/kgyv0-bMD;x#.1FG\tXUB'2w:5VK9H3<=>Y64\"8{}z\\&W7q[]j@JQ|+Z!`%?$";

std::size_t commonness(char c) {
  const std::size_t rank = byFrequency.find(c);
  return rank == std::string_view::npos ? 0 : byFrequency.size() - rank;
}

}  // namespace

rareByteFinder::rareByteFinder(std::string_view needle) : needle_(needle) {
  for (std::size_t i = 1; i < needle_.size(); ++i)
    if (commonness(needle_[i]) < commonness(needle_[rare_])) rare_ = i;
}

std::size_t rareByteFinder::find(std::string_view text, std::size_t from) const {
  if (needle_.empty()) return from <= text.size() ? from : std::string_view::npos;
  for (std::size_t at = from + rare_; at < text.size();) {
    const void* hit = std::memchr(text.data() + at, needle_[rare_], text.size() - at);
    if (!hit) break;
    const std::size_t found = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    const std::size_t start = found - rare_;
    if (text.size() - start >= needle_.size() && std::memcmp(text.data() + start, needle_.data(), needle_.size()) == 0)
      return start;
    at = found + 1;
  }
  return std::string_view::npos;
}

}  // namespace tolvo
