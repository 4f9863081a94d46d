#pragma once
// Readers that take typed values out of a tool call's decoded arguments (a
// JSON object; absent members and null count as missing). They never fail:
// a value of the wrong kind silently becomes the default, and checking the
// range of a value is left to the tool that reads it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_value.h"
#include "util/result.h"

namespace tolvo {

// A call's arguments text as one JSON object; blank text and null are no
// arguments at all. Anything but an object is an error.
Result<json::Value> decodeToolArguments(std::string_view text);

// Strings unchanged (not trimmed); numbers in their shortest general form
// (42, 2.5, 1e+06); booleans as true/false; lists and objects as compact
// JSON; "" when missing.
std::string stringArg(const json::Value& args, std::string_view name);

// Numbers truncated toward zero; strings scanned as a decimal integer after
// leading blanks and tabs, anything behind the digits ignored ("12abc" is
// 12). The default when missing, unreadable, out of the 64-bit range or of
// another kind.
std::int64_t intArg(const json::Value& args, std::string_view name, std::int64_t fallback);

// Numbers as they are; strings scanned as a decimal floating-point number
// (sign, digits, point, exponent: "1.5e2" is 150) with anything behind it
// ignored. The default otherwise.
double floatArg(const json::Value& args, std::string_view name, double fallback);

// A string split at commas, each piece trimmed and empty pieces dropped; a
// list's string elements that are not blank, each kept untrimmed, others
// skipped. Empty for anything else.
std::vector<std::string> stringListArg(const json::Value& args, std::string_view name);

// A number as stringArg writes it: the shortest digits that read back to
// the same double, in exponent form when the exponent is below -4 or at
// least 6.
std::string numberText(double value);

}  // namespace tolvo
