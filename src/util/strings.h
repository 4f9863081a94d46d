#pragma once
// Small text helpers shared across subsystems.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvo {

// Whether the code point has the Unicode White_Space property: the ASCII
// blanks and line breaks, NEL, the no-break space, the ideographic space and
// the other space separators, and the line and paragraph separators.
bool isWhiteSpace(char32_t codePoint);

// Removes white space (as above) from both ends of UTF-8 text. Bytes that
// are not valid UTF-8 are never white space.
std::string_view trimSpace(std::string_view text);

// The pieces of UTF-8 text between runs of white space, in order; none is
// empty.
std::vector<std::string_view> splitFields(std::string_view text);

// The whole text read as a decimal integer: an optional "+" or "-", then
// digits and nothing else; none when that is not its form or it does not
// fit an int.
std::optional<int> parseDecimal(std::string_view text);

// Whether the byte is one of the ASCII digits 0 to 9.
inline bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The count and the noun, with an "s" unless the count is 1: "3 files".
std::string plural(std::size_t count, const std::string& noun);

// The items with `between` between each two: "a, b, c".
std::string joinStrings(const std::vector<std::string>& items, std::string_view between);

// ASCII letters lowered; other bytes unchanged.
std::string toLower(std::string_view text);

}  // namespace tolvo
