/*
 * Parses JSON text and writes it out again recursively with line breaks and indentation. Text that
 * does not parse comes back unchanged, so a caller can show the result either way.
 */
#include "mcp/pretty_json.h"

#include <simdjson.h>

#include "util/json_writer.h"

namespace tolvo::mcp {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// Members are indented one level deeper than the closing bracket. For {"a":[1]} the array is
// written at depth 1, so its 1 gets four spaces and its "]" two. The type checks are what make
// each value_unsafe valid.
void write(element value, int depth, std::string& out) {
  const std::string indent(static_cast<std::size_t>(depth + 1) * 2, ' ');
  const std::string closing(static_cast<std::size_t>(depth) * 2, ' ');
  if (value.type() == element_type::OBJECT) {
    const auto object = value.get_object().value_unsafe();
    if (object.size() == 0) return out.append("{}"), void();
    out += "{\n";
    bool first = true;
    for (auto field : object) {
      if (!first) out += ",\n";
      first = false;
      out += indent;
      json::appendString(out, field.key);
      out += ": ";
      write(field.value, depth + 1, out);
    }
    out += "\n" + closing + "}";
  } else if (value.type() == element_type::ARRAY) {
    const auto array = value.get_array().value_unsafe();
    if (array.size() == 0) return out.append("[]"), void();
    out += "[\n";
    bool first = true;
    for (element item : array) {
      if (!first) out += ",\n";
      first = false;
      out += indent;
      write(item, depth + 1, out);
    }
    out += "\n" + closing + "]";
  } else if (value.type() == element_type::STRING) {
    json::appendString(out, value.get_string().value_unsafe());
  } else {
    out += simdjson::minify(value);
  }
}

}  // namespace

std::string prettyJson(std::string_view text) {
  // The elements point into this parser, so it has to outlive the call to write. Its depth limit
  // also bounds the recursion.
  simdjson::dom::parser parser;
  element root;
  if (parser.parse(text.data(), text.size(), true).get(root) != simdjson::SUCCESS) return std::string(text);
  std::string out;
  write(root, 0, out);
  return out;
}

}  // namespace tolvo::mcp
