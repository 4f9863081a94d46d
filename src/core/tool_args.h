#pragma once
// A tool call's arguments and the readers that take typed values out of
// them. The arguments text is checked once as a JSON object and kept as it
// is; a reader finds its member by walking the text and decodes only that
// value, so arguments cost about their own size in memory however they are
// shaped. Names match exactly; a name given twice keeps its last value; null
// counts as absent. The readers never fail: a
// value of the wrong kind silently becomes the default, and checking the
// range of a value is left to the tool that reads it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_scan.h"
#include "util/result.h"

namespace tolvo {

class toolArgs {
 public:
  // No arguments at all.
  toolArgs() = default;

  // A call's arguments text as one JSON object; blank text and null are no
  // arguments. Anything but an object is an error naming the fault, and so
  // is a number anywhere in it beyond the range of doubles (1e400).
  static Result<toolArgs> decode(std::string_view text);

  // The member's value; none when absent or null.
  std::optional<json::scannedValue> find(std::string_view name) const;

 private:
  std::string text_;
  // The object's place in text_ (a view would not survive a move of a short
  // text); empty for no arguments.
  std::size_t objectStart_ = 0, objectLength_ = 0;
};

// Strings unchanged (not trimmed); numbers in their shortest general form
// (42, 2.5, 1e+06); booleans as true/false; lists and objects as compact
// JSON; "" when missing.
std::string stringArg(const toolArgs& args, std::string_view name);

// Numbers truncated toward zero; strings scanned as a decimal integer after
// leading blanks and tabs, anything behind the digits ignored ("12abc" is
// 12). The default when missing, unreadable, out of the 64-bit range or of
// another kind.
std::int64_t intArg(const toolArgs& args, std::string_view name, std::int64_t fallback);

// Numbers as they are; strings scanned as a decimal floating-point number
// (sign, digits, point, exponent: "1.5e2" is 150) with anything behind it
// ignored. The default otherwise.
double floatArg(const toolArgs& args, std::string_view name, double fallback);

// true and false as they are; the strings "true" and "false" in any case
// the same. The default otherwise.
bool boolArg(const toolArgs& args, std::string_view name, bool fallback);

// A string split at commas, each piece trimmed and empty pieces dropped; a
// list's string elements that are not blank, each kept untrimmed, others
// skipped. Empty for anything else.
std::vector<std::string> stringListArg(const toolArgs& args, std::string_view name);

// An object member as arguments of its own; none for anything else.
std::optional<toolArgs> objectArg(const toolArgs& args, std::string_view name);

// A number as stringArg writes it: the shortest digits that read back to
// the same double, in exponent form when the exponent is below -4 or at
// least 6.
std::string numberText(double value);

}  // namespace tolvo
