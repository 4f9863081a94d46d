#pragma once
// Text the program did not write itself (model replies, tool names and
// arguments, paths, commands and their output, service messages, model ids,
// error texts) must not drive the terminal: an escape or control character
// of its own could move the cursor, erase or overwrite what is on screen,
// retitle the window or write the clipboard, and a bidirectional override
// could make a command read otherwise than it runs. Every such text reaches
// the terminal through the one rule below, whether colour is on or off.
//
// What the terminal is shown instead:
//   - a C0 control or DEL: its control picture (ESC as ␛, NUL as ␀, CR as ␍);
//   - a C1 control, a bidirectional embedding, override, isolate or mark, and
//     the line and paragraph separators: "<U+XXXX>";
//   - a byte that is not valid UTF-8: U+FFFD.
// Everything else, zero-width joiners included, is shown as it is: it can
// neither move the cursor nor reorder what is around it.
#include <string>
#include <string_view>

#include "util/control_characters.h"

namespace tolvo {

namespace visible {

// Code points that are printable but steer the terminal or the text's
// direction: C1 controls, U+061C, U+200E, U+200F, U+202A..U+202E,
// U+2028, U+2029 and U+2066..U+2069.
constexpr bool isHiddenControl(char32_t c) {
  return isC1Control(c) || c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// Whether a code point is shown otherwise than as itself on one line.
constexpr bool isReplaced(char32_t c) { return c < 0x20 || c == 0x7F || isHiddenControl(c); }

// Hands `emit` the code points that show `c` on one line.
template <class Emit>
void showCodePoint(char32_t c, Emit&& emit) {
  if (c < 0x20) return emit(static_cast<char32_t>(0x2400 + c));
  if (c == 0x7F) return emit(char32_t{0x2421});
  if (!isHiddenControl(c)) return emit(c);
  constexpr std::u32string_view digits = U"0123456789ABCDEF";
  for (char32_t r : std::u32string_view(U"<U+")) emit(r);
  for (int shift = 12; shift >= 0; shift -= 4) emit(digits[(c >> shift) & 0xF]);
  emit(U'>');
}

}  // namespace visible

// The text as one line: every control character is shown, tabs and line
// breaks included.
std::string visibleLine(std::string_view text);

// The text as lines (replies, tool results): tab and line feed keep their
// meaning; a carriage return that ends a line (before a line feed or at the
// end of the text) is dropped, and any other is shown as ␍, so nothing can
// return over what the line already shows.
std::string visibleBlock(std::string_view text);

// The block form for text that arrives code point by code point, in any
// number of pieces: the result does not depend on where they were cut.
class visibleBlockFilter {
 public:
  // Hands `emit` the code points that show `c`.
  template <class Emit>
  void feed(char32_t c, Emit&& emit) {
    if (heldReturn_) {
      heldReturn_ = false;
      if (c != '\n') visible::showCodePoint('\r', emit);
    }
    if (c == '\r') {
      heldReturn_ = true;  // what follows decides whether it ends a line
      return;
    }
    if (c == '\n' || c == '\t') return emit(c);
    visible::showCodePoint(c, emit);
  }

  // Whether a carriage return waits for the next code point.
  bool holdsReturn() const { return heldReturn_; }

  // The text is over: a carriage return still held ended the last line.
  void end() { heldReturn_ = false; }

 private:
  bool heldReturn_ = false;
};

}  // namespace tolvo
