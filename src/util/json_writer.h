#pragma once
// The program's JSON writer. Records are written member by member in their
// declared order; objects built on the fly list their keys alphabetically
// (the caller writes them in that order). Strings follow one escaping rule
// everywhere: "<", ">" and "&" as \u003c, \u003e, \u0026; U+2028 and U+2029
// escaped; invalid UTF-8 written as \ufffd.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvo::json {

// Appends `text` as a quoted, escaped JSON string.
void appendString(std::string& out, std::string_view text);

// The JSON text of a number, which every JSON reader takes back as the same
// double: whole numbers below 2^63 in plain digits (as services read counts),
// negative zero as -0.0, everything else in the shortest form that reads
// back exactly (2.5, 1e-07, 4.611686018427388e+20). JSON has no NaN or
// infinity: they are written as null.
void appendNumber(std::string& out, double value);

// A compact writer appending to a caller-owned string; commas are placed
// automatically.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  Writer& beginObject();
  Writer& endObject();
  Writer& beginArray();
  Writer& endArray();
  Writer& key(std::string_view name);
  Writer& string(std::string_view text);
  Writer& number(double value);
  Writer& integer(std::int64_t value);
  Writer& boolean(bool value);
  Writer& null();
  // Inserts text that is already JSON (for example tool-call arguments that
  // must reach the service exactly as the model wrote them).
  Writer& raw(std::string_view json);

 private:
  void beforeValue();

  std::string& out_;
  std::vector<bool> first_;  // one entry per open container
  bool afterKey_ = false;
};

}  // namespace tolvo::json
