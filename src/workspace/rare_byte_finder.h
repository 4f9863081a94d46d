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

  // A finder of text that an expression matching without regard to case
  // must hold, for ASCII `needle`: the longest part of it without k or s
  // (whose other cases include characters beyond ASCII, of other lengths),
  // found in any ASCII case. Empty when no such part is left, or the needle
  // is not ASCII.
  static rareByteFinder anyCase(std::string_view needle);

  bool empty() const { return needle_.empty(); }
  // Where `needle` first occurs in `text` at or after `from`; npos when
  // nowhere. For anyCase, where its part occurs in any case.
  std::size_t find(std::string_view text, std::size_t from) const;

 private:
  std::size_t findAnyCase(std::string_view text, std::size_t from) const;

  std::string needle_;    // lower case for anyCase
  std::size_t rare_ = 0;  // the offset of the byte looked for
  bool anyCase_ = false;
};

}  // namespace tolvo
