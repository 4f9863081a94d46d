#include "desktop/keyboard_actions.h"

#include <array>
#include <optional>

#include "desktop/key_names.h"
#include "desktop/script_parts.h"
#include "util/letter_case.h"

namespace tolvo {
namespace {

constexpr unsigned controlKey = 0x11;
constexpr unsigned vKey = 0x56;

// The virtual-key codes of the named keys, in the order of namedKey.
constexpr std::array<unsigned, 14> namedKeyCodes{0x0D, 0x09, 0x1B, 0x20, 0x08, 0x2E, 0x26,
                                                 0x28, 0x25, 0x27, 0x24, 0x23, 0x21, 0x22};

// The virtual-key code of a key name, or of a single character (its
// upper-case code point); none for anything else.
std::optional<unsigned long> keyCode(std::string_view key) {
  if (const auto named = keyNamed(key)) return namedKeyCodes[static_cast<std::size_t>(*named)];
  if (const auto character = singleCharacter(key)) return upperCodePoint(*character);
  return std::nullopt;
}

}  // namespace

std::string typeScript() {
  constexpr std::string_view cls = "TType";
  // Read as UTF-8 whatever the console's code page: the text arrives as the program holds it.
  return "$reader = New-Object System.IO.StreamReader([Console]::OpenStandardInput(), [System.Text.Encoding]::UTF8)\n"
         "$text = $reader.ReadToEnd()\n"
         "Set-Clipboard -Value $text\n" +
         pauseLine(150) + addTypeBlock(importClass(cls, {keybdEventImport})) + keyEventLine(cls, controlKey, false) +
         keyEventLine(cls, vKey, false) + keyEventLine(cls, vKey, true) + keyEventLine(cls, controlKey, true);
}

Result<std::string> windowsKeyScript(std::string_view key, const std::vector<std::string>& modifiers) {
  constexpr std::string_view cls = "TKey";
  const std::optional<unsigned long> code = keyCode(key);
  if (!code) return unknownKey(key);
  const modifierLines held = holdModifiers(cls, modifiers);
  return addTypeBlock(importClass(cls, {keybdEventImport})) + held.press + keyEventLine(cls, *code, false) +
         keyEventLine(cls, *code, true) + held.release;
}

Result<std::string> shortcutScript(std::string_view shortcut) {
  const shortcutKeys keys = splitShortcut(shortcut);
  return windowsKeyScript(keys.key, keys.modifiers);
}

}  // namespace tolvo
