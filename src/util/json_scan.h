#pragma once
// A validating scanner for JSON text that finds where values begin and end
// without building them, so that a document costs no memory beyond its own
// text. Values are decoded one at a time, when someone asks for them.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace tolvo::json {

enum class scannedKind { null, boolean, number, string, array, object };

// One value of a scanned document: its kind and its own text (no white
// space around it).
struct scannedValue {
  scannedKind kind = scannedKind::null;
  std::string_view text;
};

// One member of an object: the name as written (quotes and escapes
// included) and the value.
struct scannedMember {
  std::string_view rawName;
  scannedValue value;
};

// Deeper nesting than this is refused rather than followed.
inline constexpr int maxScanDepth = 256;

// Checks that `text` is exactly one JSON value (white space around it
// allowed) and returns it. Errors name the fault and its byte offset.
Result<scannedValue> scanDocument(std::string_view text);

// Calls `each` for the members of an object or the elements of an array that
// scanDocument accepted, in their order, until it returns false. Nothing is
// called for a value of another kind, and nothing is stored on the way.
void forEachMember(const scannedValue& object, const std::function<bool(const scannedMember&)>& each);
void forEachElement(const scannedValue& array, const std::function<bool(const scannedValue&)>& each);

// The text of a string value (quotes and escapes resolved; an escaped
// surrogate without its partner becomes U+FFFD).
std::string decodeString(std::string_view quoted);

// The number a number value denotes, as the nearest double; beyond the
// range of doubles, infinity or zero of the right sign.
double decodeNumber(std::string_view number);

// The value's text without the white space between its tokens.
std::string compactText(const scannedValue& value);

}  // namespace tolvo::json
