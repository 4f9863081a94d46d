// The key vocabulary every desktop shares, and the X keysyms it maps to.
#include "desktop/key_names.h"

#include <gtest/gtest.h>

#include "desktop/x11_keysyms.h"

namespace tolvo {
namespace {

// The text is split at each plus sign, and the last piece is the key, which may be empty.
// Lower-casing covers letters beyond ASCII, such as É. Outer spaces are trimmed but those around a
// plus sign stay, so "ctrl + c" yields "ctrl " and " c".
TEST(KeyNames, ShortcutsSplitIntoModifierWordsAndAKey) {
  const struct {
    const char* shortcut;
    std::vector<std::string> modifiers;
    const char* key;
  } cases[] = {
      {"Ctrl+Shift+T", {"ctrl", "shift"}, "t"},
      {"  RETURN ", {}, "return"},
      {"ctrl+", {"ctrl"}, ""},
      {"ctrl + c", {"ctrl "}, " c"},
      {"ALT+É", {"alt"}, "é"},
      {"+", {""}, ""},
  };
  for (const auto& c : cases) {
    const shortcutKeys keys = splitShortcut(c.shortcut);
    EXPECT_EQ(keys.modifiers, c.modifiers) << c.shortcut;
    EXPECT_EQ(keys.key, c.key) << c.shortcut;
  }
}

// Unknown words are treated differently: a modifier or key that isn't recognised gives nullopt,
// while an unknown button falls back to the left one. A single character means one code point, not
// one byte, so the three-byte ✓ qualifies.
TEST(KeyNames, ModifierWordsButtonsAndSingleCharacters) {
  EXPECT_EQ(modifierNamed("Control"), keyModifier::control);
  EXPECT_EQ(modifierNamed("OPTION"), keyModifier::alt);
  EXPECT_EQ(modifierNamed("command"), keyModifier::super);
  EXPECT_EQ(modifierNamed("hyper"), std::nullopt);
  EXPECT_EQ(modifierNamed(""), std::nullopt);
  EXPECT_EQ(buttonNamed("RIGHT"), pointerButton::right);
  EXPECT_EQ(buttonNamed("middle"), pointerButton::middle);
  EXPECT_EQ(buttonNamed("side"), pointerButton::left);
  EXPECT_EQ(keyNamed("esc"), namedKey::escape);
  EXPECT_EQ(keyNamed("f5"), std::nullopt);
  EXPECT_EQ(singleCharacter("✓"), U'✓');
  EXPECT_EQ(singleCharacter("ab"), std::nullopt);
  EXPECT_EQ(singleCharacter(""), std::nullopt);
  EXPECT_EQ(unknownKey("f5").message, "unknown key \"f5\" — try enter, tab, escape, arrows, or a single letter");
}

// Printable ASCII and Latin-1 characters are their own keysym. Others get 0x1000000 added to the
// code point, so ✓ (U+2713) becomes 0x1002713. Newline and carriage return both map to Return, tab
// has its own key, and the other control characters have none.
TEST(X11Keysyms, CharactersNamedKeysAndModifiers) {
  const struct {
    char32_t character;
    std::optional<keysym> symbol;
  } characters[] = {
      {U'a', 0x61},
      {U'~', 0x7E},
      {U' ', 0x20},
      {U'é', 0xE9},
      {U'\u00A0', 0xA0},
      {U'✓', 0x1002713},
      {U'€', 0x10020AC},
      {U'你', 0x1004F60},
      {U'\n', 0xFF0D},
      {U'\r', 0xFF0D},
      {U'\t', 0xFF09},
      {U'\x01', std::nullopt},
      {U'\x7F', std::nullopt},
      {U'\u0085', std::nullopt},
  };
  for (const auto& c : characters)
    EXPECT_EQ(keysymForCharacter(c.character), c.symbol) << static_cast<std::uint32_t>(c.character);
  EXPECT_EQ(keysymOf(namedKey::enter), 0xFF0Du);
  EXPECT_EQ(keysymOf(namedKey::del), 0xFFFFu);
  EXPECT_EQ(keysymOf(namedKey::pageUp), 0xFF55u);
  EXPECT_EQ(keysymOf(namedKey::pageDown), 0xFF56u);
  EXPECT_EQ(keysymOf(keyModifier::shift), 0xFFE1u);
  EXPECT_EQ(keysymOf(keyModifier::super), 0xFFEBu);
}

}  // namespace
}  // namespace tolvo
