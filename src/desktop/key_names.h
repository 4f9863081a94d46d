#pragma once
// The words the keyboard and pointer tools understand, the same on every
// desktop: key names, modifier words, button names, and how a shortcut such
// as ctrl+shift+t splits into them. Each desktop maps them to its own codes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace tolvo {

enum class namedKey { enter, tab, escape, space, backspace, del, up, down, left, right, home, end, pageUp, pageDown };

// The key of a lower-cased name: enter/return, tab, escape/esc, space,
// backspace, delete, up, down, left, right, home, end, pageup, pagedown.
std::optional<namedKey> keyNamed(std::string_view lowered);

enum class keyModifier { shift, control, alt, super };

// The modifier of a word in any case: shift, ctrl/control, alt/option,
// cmd/win/meta/super/command; none for any other word.
std::optional<keyModifier> modifierNamed(std::string_view word);

enum class pointerButton { left, middle, right };

// Right or middle (any case); every other name, the empty one included,
// means left.
pointerButton buttonNamed(std::string_view name);

// A shortcut trimmed, its letters lowered and split at every "+" (empty
// pieces kept, pieces not trimmed): the last piece is the key, the others
// are modifier words.
struct shortcutKeys {
  std::string key;
  std::vector<std::string> modifiers;
};
shortcutKeys splitShortcut(std::string_view shortcut);

// The code point of a key that is exactly one character; none otherwise.
std::optional<char32_t> singleCharacter(std::string_view key);

// "unknown key %q — try enter, tab, escape, arrows, or a single letter".
Error unknownKey(std::string_view key);

}  // namespace tolvo
