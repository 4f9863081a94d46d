/*
 * Builds PowerShell scripts that press keys through key-down and key-up events; nothing here runs
 * them. A shortcut is split at its plus signs and handed to the single-key builder, which wraps
 * the key press in its modifiers. Typed text goes through standard input and the clipboard and is
 * pasted, so it never becomes part of the script.
 */
#include "computer/keyboard_actions.h"

#include <array>
#include <utility>

#include "computer/script_parts.h"
#include "util/letter_case.h"
#include "util/quote.h"
#include "util/strings.h"
#include "util/utf8.h"

namespace tolvo {
namespace {

constexpr unsigned controlKey = 0x11;
constexpr unsigned vKey = 0x56;

constexpr std::array<std::pair<std::string_view, unsigned>, 16> namedKeys{{
    {"enter", 0x0D},
    {"return", 0x0D},
    {"tab", 0x09},
    {"escape", 0x1B},
    {"esc", 0x1B},
    {"space", 0x20},
    {"backspace", 0x08},
    {"delete", 0x2E},
    {"up", 0x26},
    {"down", 0x28},
    {"left", 0x25},
    {"right", 0x27},
    {"home", 0x24},
    {"end", 0x23},
    {"pageup", 0x21},
    {"pagedown", 0x22},
}};

// The virtual-key code of a key name, or of a single character (its
// upper-case code point); none for anything else.
std::optional<unsigned long> keyCode(std::string_view key) {
  for (const auto& [name, code] : namedKeys)
    if (key == name) return code;
  if (key.empty()) return std::nullopt;
  const utf8::Decoded first = utf8::decode(key, 0);
  // The one character must fill the whole string: `a` gives 0x41, while `ab` decodes a length of 1
  // against a size of 2 and is refused.
  if (first.length != key.size()) return std::nullopt;
  return upperCodePoint(first.codePoint);
}

// Yields at least one piece, so the caller may take the last; `ctrl+` ends in an empty piece,
// which has no key code.
std::vector<std::string> splitAtPlus(std::string_view text) {
  std::vector<std::string> pieces;
  for (;;) {
    const std::size_t plus = text.find('+');
    pieces.emplace_back(text.substr(0, plus));
    if (plus == std::string_view::npos) return pieces;
    text.remove_prefix(plus + 1);
  }
}

}  // namespace

// The keys go down control first and come up in reverse, so V is pressed and released while
// control is held.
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
  if (!code) return fail("unknown key " + quote(key) + " — try enter, tab, escape, arrows, or a single letter");
  const modifierLines held = holdModifiers(cls, modifiers);
  return addTypeBlock(importClass(cls, {keybdEventImport})) + held.press + keyEventLine(cls, *code, false) +
         keyEventLine(cls, *code, true) + held.release;
}

Result<std::string> shortcutScript(std::string_view shortcut) {
  // `Ctrl+Shift+T` becomes ctrl, shift and t: the last piece is the key, the rest are modifiers.
  std::vector<std::string> pieces = splitAtPlus(lowerLetters(trimSpace(shortcut)));
  const std::string key = std::move(pieces.back());
  pieces.pop_back();
  return windowsKeyScript(key, pieces);
}

}  // namespace tolvo
