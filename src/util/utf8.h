#pragma once
// UTF-8 decoding shared by the JSON writer, the quoting helper and the renderer.
#include <cstddef>
#include <string>
#include <string_view>

namespace tolvo::utf8 {

inline constexpr char32_t replacement = 0xFFFD;

struct Decoded {
  char32_t codePoint;  // U+FFFD when the bytes are not valid UTF-8
  std::size_t length;  // bytes consumed, at least 1
  bool valid;
};

// Decodes the code point starting at text[pos] (pos < text.size()). Overlong
// forms, surrogates and values above U+10FFFF count as invalid; an invalid
// sequence consumes one byte.
Decoded decode(std::string_view text, std::size_t pos);

// Appends the UTF-8 form of a code point (a surrogate or out-of-range value
// is written as U+FFFD).
void append(std::string& out, char32_t codePoint);

// Number of code points, each invalid byte counting as one.
std::size_t length(std::string_view text);

// The text followed by spaces up to `width` code points; longer text is
// returned whole.
std::string padRight(std::string_view text, std::size_t width);

// Length of the longest prefix of `text` that does not end inside a UTF-8
// sequence which could still be completed by more bytes.
std::size_t completePrefix(std::string_view text);

}  // namespace tolvo::utf8
