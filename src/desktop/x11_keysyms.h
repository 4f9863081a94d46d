#pragma once
// The X keysyms of what the keyboard tools press and type: named keys,
// modifiers and characters. Plain numbers, so that the rules can be tested
// on any platform.
#include <cstdint>
#include <optional>

#include "desktop/key_names.h"

namespace tolvo {

using keysym = std::uint32_t;

keysym keysymOf(namedKey key);
// The left-hand key of each modifier (Shift_L, Control_L, Alt_L, Super_L).
keysym keysymOf(keyModifier modifier);

// The keysym that types a character: Return for a line feed or carriage
// return, Tab for a tab, the Latin-1 keysym for printable ASCII and Latin-1,
// the Unicode keysym (0x01000000 + code point) for every other printable
// character; none for other control characters, which have no key.
std::optional<keysym> keysymForCharacter(char32_t codePoint);

}  // namespace tolvo
