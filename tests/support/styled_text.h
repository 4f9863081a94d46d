#pragma once
// Helpers for golden terminal output: a readable markup for the escape
// sequences, and a guard for the process-wide colour flag.
#include <string>
#include <string_view>
#include <utility>

#include "terminal/palette.h"

namespace tolvo::test {

// Expands {b} bold, {dim}, {u} underline, {/} reset, {erase} and the palette
// colours {lime} {grey} {stone} {ink} {coral} {amber} {pale} {sage} into
// their escape sequences.
inline std::string styled(std::string_view markup) {
  static const std::pair<std::string_view, std::string_view> names[] = {
      {"{b}", palette::bold},      {"{dim}", palette::dim},         {"{u}", palette::underline},
      {"{/}", palette::reset},     {"{erase}", palette::eraseLine}, {"{lime}", palette::lime},
      {"{grey}", palette::grey},   {"{stone}", palette::stone},     {"{ink}", palette::ink},
      {"{coral}", palette::coral}, {"{amber}", palette::amber},     {"{pale}", palette::paleLime},
      {"{sage}", palette::sage},
  };
  std::string out;
  while (!markup.empty()) {
    bool matched = false;
    for (const auto& [name, sequence] : names) {
      if (markup.starts_with(name)) {
        out.append(sequence);
        markup.remove_prefix(name.size());
        matched = true;
        break;
      }
    }
    if (!matched) {
      out.push_back(markup.front());
      markup.remove_prefix(1);
    }
  }
  return out;
}

// The session's prompt as a terminal with colour gets it.
inline const std::string colourPrompt = styled("{lime}>{/} ");

// The text with every escape sequence (ESC "[" ... final letter) and every
// carriage return removed.
inline std::string withoutEscapes(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\033' && i + 1 < text.size() && text[i + 1] == '[') {
      i += 2;
      while (i < text.size() && !(text[i] >= '@' && text[i] <= '~')) ++i;
    } else if (text[i] != '\r') {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Sets the colour flag for one scope and restores it afterwards.
class ColourScope {
 public:
  explicit ColourScope(bool enabled) : saved_(colourEnabled()) { setColourEnabled(enabled); }
  ~ColourScope() { setColourEnabled(saved_); }
  ColourScope(const ColourScope&) = delete;
  ColourScope& operator=(const ColourScope&) = delete;

 private:
  bool saved_;
};

}  // namespace tolvo::test
