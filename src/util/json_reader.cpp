/*
 * Looks up members of parsed simdjson objects and copies them into plain variables. The typed
 * reads share findMember() and so its case rule; they settle absence and null first, which leaves
 * false for a value the simdjson getter refuses.
 */
#include "util/json_reader.h"

namespace tolvo::json {

bool namesMatch(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::optional<DomElement> findMember(DomObject object, std::string_view name) {
  std::optional<DomElement> folded;
  for (auto field : object) {
    if (field.key == name) return field.value;
    // The search goes on after a folded match, since an exact one may still follow. For "id",
    // {"ID":1,"Id":2} yields 2.
    if (namesMatch(field.key, name)) folded = field.value;
  }
  return folded;
}

Result<DomElement> parseDocument(simdjson::dom::parser& parser, std::string_view text) {
  DomElement element;
  // The last argument lets simdjson copy the text into its own padded buffer, so callers need not
  // supply padding.
  const auto error = parser.parse(text.data(), text.size(), true).get(element);
  if (error) return fail(std::string("invalid JSON: ") + simdjson::error_message(error));
  return element;
}

bool readString(DomObject object, std::string_view name, std::string& out) {
  const auto member = findMember(object, name);
  if (!member) return true;
  if (member->is_null()) {
    out.clear();
    return true;
  }
  std::string_view text;
  if (member->get_string().get(text)) return false;
  out.assign(text);
  return true;
}

bool readBool(DomObject object, std::string_view name, bool& out) {
  const auto member = findMember(object, name);
  if (!member) return true;
  if (member->is_null()) {
    out = false;
    return true;
  }
  return !member->get_bool().get(out);
}

bool readInt64(DomObject object, std::string_view name, long long& out) {
  const auto member = findMember(object, name);
  if (!member) return true;
  if (member->is_null()) {
    out = 0;
    return true;
  }
  // simdjson wants an int64_t, which is not the same type as long long on every platform. Reading
  // into a local also keeps `out` unchanged on failure.
  int64_t value = 0;
  if (member->get_int64().get(value)) return false;
  out = value;
  return true;
}

}  // namespace tolvo::json
