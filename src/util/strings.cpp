#include "util/strings.h"

#include <charconv>

#include "util/utf8.h"

namespace tolvo {
namespace {

// The length of the white-space code point at the start of `text`, or 0.
std::size_t leadingSpace(std::string_view text) {
  const utf8::Decoded d = utf8::decode(text, 0);
  return d.valid && isWhiteSpace(d.codePoint) ? d.length : 0;
}

// The length of the white-space code point at the end of `text`, or 0.
std::size_t trailingSpace(std::string_view text) {
  // A code point takes at most four bytes; look back for where it starts.
  for (std::size_t back = 1; back <= 4 && back <= text.size(); ++back) {
    const auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
    const std::size_t length = leadingSpace(text.substr(text.size() - back));
    return length == back ? length : 0;
  }
  return 0;
}

}  // namespace

bool isWhiteSpace(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trimSpace(std::string_view text) {
  while (const std::size_t n = text.empty() ? 0 : leadingSpace(text)) text.remove_prefix(n);
  while (const std::size_t n = trailingSpace(text)) text.remove_suffix(n);
  return text;
}

std::vector<std::string_view> splitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const utf8::Decoded d = utf8::decode(text, pos);
    if (d.valid && isWhiteSpace(d.codePoint)) {
      if (pos > start) fields.push_back(text.substr(start, pos - start));
      start = pos + d.length;
    }
    pos += d.length;
  }
  if (pos > start) fields.push_back(text.substr(start));
  return fields;
}

std::optional<int> parseDecimal(std::string_view text) {
  // from_chars takes a minus sign but no plus.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string toLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string plural(std::size_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string joinStrings(const std::vector<std::string>& items, std::string_view between) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += between;
    out += items[i];
  }
  return out;
}

}  // namespace tolvo
