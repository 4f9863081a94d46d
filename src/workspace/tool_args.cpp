/*
 * Turns the JSON text of a tool call into one object, then reads single members of it as the type
 * a tool wants. decodeToolArguments comes first and is the step that can report an error; the
 * readers look a member up by name, branch on its JSON kind and return a plain value or a default.
 * Numbers inside strings are first measured by small scanners, so that std::from_chars receives
 * only the part that reads as a number. The functions share no state.
 */
#include "workspace/tool_args.h"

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

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t countDigits(std::string_view text, std::size_t from) {
  std::size_t end = from;
  while (end < text.size() && isDigit(text[end])) ++end;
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
    // A point counts only with a digit on at least one side: "5." and ".5" both measure 2, while a
    // lone "." is not consumed and ends as 0 below.
    if (whole + fraction > 0) at += 1 + fraction;
  }
  if (whole + fraction == 0) return 0;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    std::size_t exponent = at + 1;
    if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
    // An exponent mark without digits stays outside the number: "2em" measures 1, "2e+3" measures
    // 4.
    if (const std::size_t digits = countDigits(text, exponent); digits > 0) at = exponent + digits;
  }
  return at;
}

}  // namespace

Result<json::Value> decodeToolArguments(std::string_view text) {
  // Has to come before parsing, because blank text is not valid JSON and would be reported as an
  // error.
  if (trimSpace(text).empty()) return json::Value::makeObject({});
  auto decoded = json::parseValue(text);
  if (!decoded) return decoded.error();
  if (decoded->isNull()) return json::Value::makeObject({});
  if (!decoded->isObject()) return fail("arguments must be a JSON object");
  return decoded;
}

// std::to_chars picks the shortest digits in scientific form; digits and exponent are then taken
// apart and laid out anew. 1500 arrives as 1.5e+03 and leaves the digits "15" and the exponent 3.
std::string numberText(double value) {
  char buffer[64];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view scientific(buffer, static_cast<std::size_t>(written.ptr - buffer));
  const std::size_t e = scientific.find('e');
  const bool negative = scientific.front() == '-';
  std::string digits;
  for (const char c : scientific.substr(0, e))
    if (isDigit(c)) digits += c;
  const int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());

  std::string text = negative ? "-" : "";
  // The exponent is padded to two digits: 1234567 has exponent 6 and becomes 1.234567e+06.
  if (exponent < -4 || exponent >= 6) {
    text += digits.front();
    if (digits.size() > 1) text += "." + digits.substr(1);
    text += exponent < 0 ? "e-" : "e+";
    const std::string magnitude = std::to_string(std::abs(exponent));
    if (magnitude.size() < 2) text += '0';
    return text + magnitude;
  }
  // 0.00012 has the digits "12" and exponent -4, so three zeros go between the point and the
  // digits.
  if (exponent < 0) return text + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  // Digits that belong before the point. For 1500 that is 4, so "15" gains two zeros; for 2.5 it
  // is 1, so "25" is split after the 2.
  const auto pointAt = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= pointAt) return text + digits + std::string(pointAt - digits.size(), '0');
  return text + digits.substr(0, pointAt) + "." + digits.substr(pointAt);
}

std::string stringArg(const json::Value& args, std::string_view name) {
  const json::Value* value = args.find(name);
  if (!value) return "";
  switch (value->kind()) {
    case json::Value::Kind::String: return value->asString();
    case json::Value::Kind::Number: return numberText(value->asNumber());
    case json::Value::Kind::Bool: return value->asBool() ? "true" : "false";
    default: return json::toJson(*value);
  }
}

std::int64_t intArg(const json::Value& args, std::string_view name, std::int64_t fallback) {
  const json::Value* value = args.find(name);
  if (!value) return fallback;
  if (value->kind() == json::Value::Kind::Number) {
    // The range test below is written as a negation so that NaN, which fails every comparison,
    // also gives the default; casting such a value to an integer would be undefined.
    const double truncated = std::trunc(value->asNumber());
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!(truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0)) return fallback;
    return static_cast<std::int64_t>(truncated);
  }
  if (value->kind() != json::Value::Kind::String) return fallback;

  // A string is read as digits only, unlike a number: the string "1e3" gives 1, the number 1e3
  // gives 1000.
  std::string_view text = skipBlanks(value->asString());
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const std::size_t digits = countDigits(text, 0);
  if (digits == 0) return fallback;
  // Parsed with the sign in place so that the most negative value fits.
  const std::string number = (negative ? "-" : "") + std::string(text.substr(0, digits));
  std::int64_t result = 0;
  const auto parsed = std::from_chars(number.data(), number.data() + number.size(), result);
  // Digits are all that is left by now, so the error met here is a value too large for 64 bits.
  if (parsed.ec != std::errc()) return fallback;
  return result;
}

double floatArg(const json::Value& args, std::string_view name, double fallback) {
  const json::Value* value = args.find(name);
  if (!value) return fallback;
  if (value->kind() == json::Value::Kind::Number) return value->asNumber();
  if (value->kind() != json::Value::Kind::String) return fallback;

  std::string_view text = skipBlanks(value->asString());
  // Cutting to the measured prefix also keeps out "inf" and "nan", which from_chars would accept.
  text = text.substr(0, floatPrefixLength(text));
  if (text.empty()) return fallback;
  // from_chars takes no leading plus.
  if (text.front() == '+') text.remove_prefix(1);
  double result = 0;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), result);
  if (parsed.ec != std::errc()) return fallback;
  return result;
}

std::vector<std::string> stringListArg(const json::Value& args, std::string_view name) {
  const json::Value* value = args.find(name);
  std::vector<std::string> list;
  if (!value) return list;
  if (value->kind() == json::Value::Kind::String) {
    std::string_view rest = value->asString();
    for (;;) {
      const std::size_t comma = rest.find(',');
      // Without a further comma the position is npos and substr takes the whole remainder, so the
      // last piece is handled before the loop ends.
      const std::string_view piece = trimSpace(rest.substr(0, comma));
      if (!piece.empty()) list.emplace_back(piece);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  } else if (value->kind() == json::Value::Kind::Array) {
    for (const auto& item : value->items())
      if (item.kind() == json::Value::Kind::String && !trimSpace(item.asString()).empty())
        list.push_back(item.asString());
  }
  return list;
}

}  // namespace tolvo
