#pragma once
// Finds a piece of plain text by the byte in it that source text holds
// least often: memchr leaps between the few places where that byte occurs,
// where looking for the first byte (often "_" or a blank) stops at nearly
// every word.
#include <cstddef>
#include <string>
#include <string_view>

namespace tolvo {

class rareByteFinder {
 public:
  explicit rareByteFinder(std::string_view needle = {});

  bool empty() const { return needle_.empty(); }
  // Where `needle` first occurs in `text` at or after `from`; npos when
  // nowhere.
  std::size_t find(std::string_view text, std::size_t from) const;

 private:
  std::string needle_;
  std::size_t rare_ = 0;  // the offset of the byte looked for
};

}  // namespace tolvo
