#include "desktop/x11_keysyms.h"

#include <array>

namespace tolvo {
namespace {

// In the order of namedKey.
constexpr std::array<keysym, 14> namedKeysyms{
    0xFF0D,  // Return
    0xFF09,  // Tab
    0xFF1B,  // Escape
    0x0020,  // space
    0xFF08,  // BackSpace
    0xFFFF,  // Delete
    0xFF52,  // Up
    0xFF54,  // Down
    0xFF51,  // Left
    0xFF53,  // Right
    0xFF50,  // Home
    0xFF57,  // End
    0xFF55,  // Prior (Page Up)
    0xFF56,  // Next (Page Down)
};

// In the order of keyModifier.
constexpr std::array<keysym, 4> modifierKeysymTable{0xFFE1, 0xFFE3, 0xFFE9, 0xFFEB};

constexpr keysym unicodeKeysyms = 0x01000000;

}  // namespace

keysym keysymOf(namedKey key) { return namedKeysyms[static_cast<std::size_t>(key)]; }

keysym keysymOf(keyModifier modifier) { return modifierKeysymTable[static_cast<std::size_t>(modifier)]; }

std::optional<keysym> keysymForCharacter(char32_t codePoint) {
  if (codePoint == '\n' || codePoint == '\r') return keysymOf(namedKey::enter);
  if (codePoint == '\t') return keysymOf(namedKey::tab);
  if ((codePoint >= 0x20 && codePoint <= 0x7E) || (codePoint >= 0xA0 && codePoint <= 0xFF)) return codePoint;
  if (codePoint < 0xA0 || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return std::nullopt;
  return unicodeKeysyms + codePoint;
}

}  // namespace tolvo
