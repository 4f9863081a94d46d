/*
 * Matches key, modifier and button words against fixed names and cuts a shortcut into the pieces
 * those lookups take. splitShortcut() lowers the letters, which keyNamed() relies on because it
 * compares exactly; modifierNamed() and buttonNamed() lower their own argument. A key without a
 * name can still pass as one character through singleCharacter(), and unknownKey() words the
 * failure when neither fits.
 */
#include "desktop/key_names.h"

#include <array>
#include <utility>

#include "util/letter_case.h"
#include "util/quote.h"
#include "util/strings.h"
#include "util/utf8.h"

namespace tolvo {
namespace {

// The size must equal the number of rows: a larger one would add rows with an empty name and the
// first enumerator, so an empty key would be found as enter.
constexpr std::array<std::pair<std::string_view, namedKey>, 16> keyNames{{
    {"enter", namedKey::enter},
    {"return", namedKey::enter},
    {"tab", namedKey::tab},
    {"escape", namedKey::escape},
    {"esc", namedKey::escape},
    {"space", namedKey::space},
    {"backspace", namedKey::backspace},
    {"delete", namedKey::del},
    {"up", namedKey::up},
    {"down", namedKey::down},
    {"left", namedKey::left},
    {"right", namedKey::right},
    {"home", namedKey::home},
    {"end", namedKey::end},
    {"pageup", namedKey::pageUp},
    {"pagedown", namedKey::pageDown},
}};

constexpr std::array<std::pair<std::string_view, keyModifier>, 10> modifierWords{{
    {"shift", keyModifier::shift},
    {"ctrl", keyModifier::control},
    {"control", keyModifier::control},
    {"alt", keyModifier::alt},
    {"option", keyModifier::alt},
    {"cmd", keyModifier::super},
    {"win", keyModifier::super},
    {"meta", keyModifier::super},
    {"super", keyModifier::super},
    {"command", keyModifier::super},
}};

}  // namespace

std::optional<namedKey> keyNamed(std::string_view lowered) {
  for (const auto& [name, key] : keyNames)
    if (lowered == name) return key;
  return std::nullopt;
}

std::optional<keyModifier> modifierNamed(std::string_view word) {
  const std::string lowered = toLower(word);
  for (const auto& [name, modifier] : modifierWords)
    if (lowered == name) return modifier;
  return std::nullopt;
}

pointerButton buttonNamed(std::string_view name) {
  const std::string lowered = toLower(name);
  if (lowered == "right") return pointerButton::right;
  if (lowered == "middle") return pointerButton::middle;
  return pointerButton::left;
}

shortcutKeys splitShortcut(std::string_view shortcut) {
  const std::string lowered = lowerLetters(trimSpace(shortcut));
  // A view into `lowered`, which therefore has to stay alive and unchanged through the loop; the
  // pieces are copied out as strings.
  std::string_view text = lowered;
  shortcutKeys keys;
  // "ctrl+shift+t" yields the modifiers "ctrl" and "shift", and what remains after the last plus,
  // "t", becomes the key.
  for (std::size_t plus; (plus = text.find('+')) != std::string_view::npos; text.remove_prefix(plus + 1))
    keys.modifiers.emplace_back(text.substr(0, plus));
  keys.key = std::string(text);
  return keys;
}

std::optional<char32_t> singleCharacter(std::string_view key) {
  if (key.empty()) return std::nullopt;
  const utf8::Decoded first = utf8::decode(key, 0);
  // The first character must fill the whole key: "é" decodes to 2 of its 2 bytes and passes, "ab"
  // to 1 of 2 and does not.
  if (first.length != key.size()) return std::nullopt;
  return first.codePoint;
}

Error unknownKey(std::string_view key) {
  return fail("unknown key " + quote(key) + " — try enter, tab, escape, arrows, or a single letter");
}

}  // namespace tolvo
