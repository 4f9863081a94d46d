#pragma once
// The one meaning of "control character": a code point of Unicode's control
// category, that is the C0 controls U+0000..U+001F, DEL (U+007F) and the C1
// controls U+0080..U+009F. Each range is named on its own, since some places
// take only the single-byte ones (a header line, a JSON text) and the
// display rule shows each range in its own way.
#include <string_view>

namespace tolvo {

// C0 controls and DEL: the control characters that are one byte in UTF-8.
constexpr bool isAsciiControl(char32_t c) { return c < 0x20 || c == 0x7F; }

// C1 controls: two bytes in UTF-8, yet some terminals obey them like ESC.
constexpr bool isC1Control(char32_t c) { return c >= 0x80 && c <= 0x9F; }

constexpr bool isControlCharacter(char32_t c) { return isAsciiControl(c) || isC1Control(c); }

// Whether the UTF-8 text holds a control character; bytes that are not valid
// UTF-8 are not control characters.
bool hasControlCharacter(std::string_view text);

}  // namespace tolvo
