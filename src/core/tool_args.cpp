/*
 * Scans a call's JSON arguments once and converts single values on demand. decode refuses what is
 * not an object and records where the object lies; every reader then goes through find, which
 * walks that text again and yields a view into it, and converts the value or returns its default.
 * The views borrow from the toolArgs, so it must stay alive and in place while they are used.
 * objectArg feeds a nested object's text back through decode.
 */
#include "core/tool_args.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "util/strings.h"

namespace tolvo {
namespace {

std::string_view skipBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::size_t countDigits(std::string_view text, std::size_t from) {
  // `from` may equal the length of the text, as after a final point; the count is then 0.
  std::size_t end = from;
  while (end < text.size() && isAsciiDigit(text[end])) ++end;
  return end - from;
}

// Length of the longest prefix of `text` that reads as a decimal
// floating-point number; 0 when there is none.
std::size_t floatPrefixLength(std::string_view text) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  const std::size_t whole = countDigits(text, at);
  at += whole;
  std::size_t fraction = 0;
  if (at < text.size() && text[at] == '.') {
    fraction = countDigits(text, at + 1);
    // The point is taken only with a digit on at least one side: "5." and ".5" are read whole, "."
    // gives 0.
    if (whole + fraction > 0) at += 1 + fraction;
  }
  if (whole + fraction == 0) return 0;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    std::size_t exponent = at + 1;
    if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
    // An exponent without digits is left behind: "2e+" has the prefix "2", while "1.5e2x" has
    // "1.5e2".
    if (const std::size_t digits = countDigits(text, exponent); digits > 0) at = exponent + digits;
  }
  return at;
}

// The first number in `value`, at any depth, that lies beyond the range of
// doubles: read as infinity it would pass for a huge value, read as the
// default for a missing one; either way not what the model wrote.
std::optional<std::string_view> numberOutOfRange(const json::scannedValue& value) {
  std::optional<std::string_view> found;
  const auto look = [&found](const json::scannedValue& item) {
    // Each call overwrites `found`, so the walk has to end at the first hit; a later ordinary
    // number would reset it to none.
    found = numberOutOfRange(item);
    return !found;
  };
  switch (value.kind) {
    case json::scannedKind::number:
      if (std::isinf(json::decodeNumber(value.text))) found = value.text;
      break;
    case json::scannedKind::object:
      json::forEachMember(value, [&](const json::scannedMember& member) { return look(member.value); });
      break;
    case json::scannedKind::array: json::forEachElement(value, look); break;
    default: break;
  }
  return found;
}

}  // namespace

Result<toolArgs> toolArgs::decode(std::string_view text) {
  toolArgs args;
  if (trimSpace(text).empty()) return args;
  // The copy comes before the scan, so that the scanned views point into text_ and the subtraction
  // below gives an offset within it.
  args.text_ = std::string(text);
  const auto document = json::scanDocument(args.text_);
  if (!document) return document.error();
  // A fresh value, because the one filled above already holds the text "null".
  if (document->kind == json::scannedKind::null) return toolArgs();
  if (document->kind != json::scannedKind::object) return fail("arguments must be a JSON object");
  if (const auto number = numberOutOfRange(*document)) {
    constexpr std::size_t shown = 40;  // a number can be any length
    const std::string written =
        number->size() > shown ? std::string(number->substr(0, shown)) + "…" : std::string(*number);
    return fail("the number " + written + " is beyond the range of numbers");
  }
  args.objectStart_ = static_cast<std::size_t>(document->text.data() - args.text_.data());
  args.objectLength_ = document->text.size();
  return args;
}

std::optional<json::scannedValue> toolArgs::find(std::string_view name) const {
  std::optional<json::scannedValue> found;
  // A length of 0 can only mean no arguments, since even "{}" takes two characters.
  if (objectLength_ == 0) return found;
  const json::scannedValue object{json::scannedKind::object,
                                  std::string_view(text_).substr(objectStart_, objectLength_)};
  json::forEachMember(object, [&](const json::scannedMember& member) {
    // The raw name still has its quotes.
    const std::string_view raw = member.rawName.substr(1, member.rawName.size() - 2);
    const bool escaped = raw.find('\\') != std::string_view::npos;
    // Only a name with a backslash needs decoding before it is compared; others are compared as
    // they stand.
    if (escaped ? json::decodeString(member.rawName) == name : raw == name) found = member.value;
    // The walk goes on after a match so that the last duplicate wins: {"n":1,"n":2} gives 2, and
    // {"n":1,"n":null} ends up absent.
    return true;
  });
  if (found && found->kind == json::scannedKind::null) return std::nullopt;
  return found;
}

std::string numberText(double value) {
  char buffer[64];
  // The longest shortest form of a double, such as -1.7976931348623157e+308, has 24 characters, so
  // the buffer suffices.
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view scientific(buffer, static_cast<std::size_t>(written.ptr - buffer));
  const std::size_t e = scientific.find('e');
  const bool negative = scientific.front() == '-';
  std::string digits;
  for (const char c : scientific.substr(0, e))
    if (isAsciiDigit(c)) digits += c;
  const int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());

  std::string text = negative ? "-" : "";
  if (exponent < -4 || exponent >= 6) {
    text += digits.front();
    if (digits.size() > 1) text += "." + digits.substr(1);
    text += exponent < 0 ? "e-" : "e+";
    const std::string magnitude = std::to_string(std::abs(exponent));
    // The exponent has at least two digits: 1000000 becomes 1e+06.
    if (magnitude.size() < 2) text += '0';
    return text + magnitude;
  }
  // 0.0025 has the digits 25 and exponent -3, so two zeros go between the point and the digits.
  if (exponent < 0) return text + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  const auto pointAt = static_cast<std::size_t>(exponent) + 1;
  // Too few digits to reach the point are filled up with zeros: 1200 has the digits 12 and
  // exponent 3, so two are added.
  if (digits.size() <= pointAt) return text + digits + std::string(pointAt - digits.size(), '0');
  return text + digits.substr(0, pointAt) + "." + digits.substr(pointAt);
}

std::string stringArg(const toolArgs& args, std::string_view name) {
  const auto value = args.find(name);
  if (!value) return "";
  switch (value->kind) {
    case json::scannedKind::string: return json::decodeString(value->text);
    case json::scannedKind::number: return numberText(json::decodeNumber(value->text));
    case json::scannedKind::boolean: return std::string(value->text);
    default: return json::compactText(*value);
  }
}

std::int64_t intArg(const toolArgs& args, std::string_view name, std::int64_t fallback) {
  const auto value = args.find(name);
  if (!value) return fallback;
  if (value->kind == json::scannedKind::number) {
    // 2.9 becomes 2 and -2.9 becomes -2. The range check must precede the cast, which is undefined
    // for a double that does not fit.
    const double truncated = std::trunc(json::decodeNumber(value->text));
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!(truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0)) return fallback;
    return static_cast<std::int64_t>(truncated);
  }
  if (value->kind != json::scannedKind::string) return fallback;

  const std::string decoded = json::decodeString(value->text);
  std::string_view text = skipBlanks(decoded);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // The digits must follow the sign directly: "-12abc" gives -12, "- 5" the default.
  const std::size_t digits = countDigits(text, 0);
  if (digits == 0) return fallback;
  // Parsed with the sign in place so that the most negative value fits.
  const std::string number = (negative ? "-" : "") + std::string(text.substr(0, digits));
  std::int64_t result = 0;
  const auto parsed = std::from_chars(number.data(), number.data() + number.size(), result);
  // Digits that overflow, such as "9223372036854775808", end here.
  if (parsed.ec != std::errc()) return fallback;
  return result;
}

double floatArg(const toolArgs& args, std::string_view name, double fallback) {
  const auto value = args.find(name);
  if (!value) return fallback;
  if (value->kind == json::scannedKind::number) return json::decodeNumber(value->text);
  if (value->kind != json::scannedKind::string) return fallback;

  const std::string decoded = json::decodeString(value->text);
  std::string_view text = skipBlanks(decoded);
  // from_chars would also accept "inf" and "nan"; cutting to the decimal prefix first leaves them
  // empty, so they give the default.
  text = text.substr(0, floatPrefixLength(text));
  if (text.empty()) return fallback;
  // from_chars takes no leading plus.
  if (text.front() == '+') text.remove_prefix(1);
  double result = 0;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), result);
  // decode checks JSON numbers only, so a string such as "1e400" is caught here.
  if (parsed.ec != std::errc()) return fallback;
  return result;
}

bool boolArg(const toolArgs& args, std::string_view name, bool fallback) {
  const auto value = args.find(name);
  if (!value) return fallback;
  if (value->kind == json::scannedKind::boolean) return value->text == "true";
  if (value->kind != json::scannedKind::string) return fallback;
  const std::string text = toLower(json::decodeString(value->text));
  if (text == "true") return true;
  if (text == "false") return false;
  return fallback;
}

std::vector<std::string> stringListArg(const toolArgs& args, std::string_view name) {
  const auto value = args.find(name);
  std::vector<std::string> list;
  if (!value) return list;
  if (value->kind == json::scannedKind::string) {
    const std::string decoded = json::decodeString(value->text);
    std::string_view rest = decoded;
    for (;;) {
      const std::size_t comma = rest.find(',');
      const std::string_view piece = trimSpace(rest.substr(0, comma));
      if (!piece.empty()) list.emplace_back(piece);
      // This must come before the next line, where npos + 1 wraps to 0 and the loop would never
      // advance.
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  } else if (value->kind == json::scannedKind::array) {
    json::forEachElement(*value, [&](const json::scannedValue& item) {
      // Returning true skips the element and keeps the walk going.
      if (item.kind != json::scannedKind::string) return true;
      std::string text = json::decodeString(item.text);
      if (!trimSpace(text).empty()) list.push_back(std::move(text));
      return true;
    });
  }
  return list;
}

std::optional<toolArgs> objectArg(const toolArgs& args, std::string_view name) {
  const auto value = args.find(name);
  if (!value || value->kind != json::scannedKind::object) return std::nullopt;
  // decode copies the nested text, so the result does not depend on `args` staying alive.
  auto nested = toolArgs::decode(value->text);
  if (!nested) return std::nullopt;
  return std::move(*nested);
}

}  // namespace tolvo
