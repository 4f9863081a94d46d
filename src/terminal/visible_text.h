#pragma once
// Text from outside the program (model replies, command output, service
// messages) must not drive the terminal: a stray escape or control character
// could move the cursor, recolour the screen or retitle the window. Such
// characters are shown as U+FFFD instead; tab, line feed and carriage return
// keep their ordinary meaning.
#include <string>
#include <string_view>

namespace tolvo {

// The code point itself, or U+FFFD for a C0 control other than tab, line
// feed and carriage return, for DEL, and for a C1 control.
constexpr char32_t visibleCodePoint(char32_t c) {
  const bool c0 = c < 0x20 && c != '\t' && c != '\n' && c != '\r';
  const bool c1 = c >= 0x7F && c <= 0x9F;
  return (c0 || c1) ? char32_t{0xFFFD} : c;
}

// The text with every such control, and every invalid UTF-8 byte, replaced
// by U+FFFD.
std::string visibleText(std::string_view text);

}  // namespace tolvo
