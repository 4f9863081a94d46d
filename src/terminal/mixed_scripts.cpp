/*
 * Flags letters that do not belong to the main script of their word. Each run of word characters
 * is first counted by script and, if more than one script occurs, walked again to set the flags.
 * The result has one entry per code point, so callers can index it alongside the text.
 */
#include "terminal/mixed_scripts.h"

#include <array>
#include <cstddef>

namespace tolvo {
namespace {

// The scripts whose letters imitate one another; none for the rest.
enum class lookalikeScript { none, latin, greek, cyrillic, armenian };
// Must match the number of enumerators, whose values index the letter counts.
constexpr std::size_t lookalikeScripts = 5;

lookalikeScript scriptOf(char32_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return lookalikeScript::latin;
  if ((c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x1E00 && c <= 0x1EFF))
    return lookalikeScript::latin;
  if ((c >= 0x370 && c <= 0x3FF) || (c >= 0x1F00 && c <= 0x1FFF)) return lookalikeScript::greek;
  if (c >= 0x400 && c <= 0x52F) return lookalikeScript::cyrillic;
  if (c >= 0x530 && c <= 0x58F) return lookalikeScript::armenian;
  return lookalikeScript::none;
}

// Part of a word: a Latin letter or digit, or any character beyond ASCII.
bool inWord(char32_t c) {
  // Counting everything beyond ASCII keeps a zero-width space from splitting a word and hiding its
  // mixture.
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}

}  // namespace

std::vector<bool> lettersOutOfTheirWordsScript(const std::u32string& text) {
  std::vector<bool> marked(text.size(), false);
  for (std::size_t start = 0; start < text.size();) {
    if (!inWord(text[start])) {
      ++start;
      continue;
    }
    std::size_t end = start;
    std::array<std::size_t, lookalikeScripts> letters{};
    while (end < text.size() && inWord(text[end])) ++letters[static_cast<std::size_t>(scriptOf(text[end++]))];
    std::size_t scripts = 0, most = static_cast<std::size_t>(lookalikeScript::latin);
    // Slot 0 holds digits and other characters and is skipped. Only a strictly larger count
    // replaces Latin: five Latin letters and one Cyrillic leave Latin in front, and the Cyrillic
    // one is flagged.
    for (std::size_t s = 1; s < lookalikeScripts; ++s) {
      scripts += letters[s] > 0 ? 1 : 0;
      if (letters[s] > letters[most]) most = s;
    }
    if (scripts > 1)
      for (std::size_t i = start; i < end; ++i) {
        const auto script = static_cast<std::size_t>(scriptOf(text[i]));
        marked[i] = script != 0 && script != most;
      }
    start = end;
  }
  return marked;
}

}  // namespace tolvo
