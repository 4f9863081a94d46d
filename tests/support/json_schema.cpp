/*
 * Checks a JSON value against the JSON Schema keywords it knows and lists every mismatch as text
 * led by a path such as "$.items[2]". schemaViolations starts a schemaCheck at the root; check
 * handles a schema's keywords and calls itself for members, array items and references, adding to
 * one shared list of faults. Keywords it does not read have no effect.
 */
#include "support/json_schema.h"

#include <cmath>

#include "util/json_writer.h"

namespace tolvo::test {
namespace {

// Null when the name is absent; with duplicate names the first wins. The pointer leads into
// `object` and is good only while that lives unchanged.
const json::Value* schemaMember(const json::Value& object, std::string_view name) {
  for (const auto& [key, value] : object.members())
    if (key == name) return &value;
  return nullptr;
}

// Values count as equal when they serialize to the same text, which covers nested arrays and
// objects without a comparison of their own.
bool sameJson(const json::Value& a, const json::Value& b) { return json::toJson(a) == json::toJson(b); }

bool hasType(const json::Value& value, std::string_view type) {
  using kind = json::Value::Kind;
  if (type == "object") return value.kind() == kind::Object;
  if (type == "array") return value.kind() == kind::Array;
  if (type == "string") return value.kind() == kind::String;
  if (type == "boolean") return value.kind() == kind::Bool;
  if (type == "null") return value.kind() == kind::Null;
  if (type == "number") return value.kind() == kind::Number;
  // A number without a fraction is an integer however it was written, so 3.0 passes and 3.5 does
  // not.
  if (type == "integer") return value.kind() == kind::Number && std::floor(value.asNumber()) == value.asNumber();
  // An unknown type name matches nothing, so it shows up as a fault.
  return false;
}

// Holds the root schema by reference for looking up "$defs", so the root must outlive the checker.
class schemaCheck {
 public:
  schemaCheck(const json::Value& root, bool strict) : root_(root), strict_(strict) {}

  void check(const json::Value& schema, const json::Value& value, const std::string& where) {
    // A reference replaces the schema that holds it: keywords beside "$ref" are not looked at.
    if (const json::Value* ref = schemaMember(schema, "$ref"))
      return check(resolve(ref->asString(), where), value, where);
    if (const json::Value* type = schemaMember(schema, "type")) checkType(*type, value, where);
    if (const json::Value* fixed = schemaMember(schema, "const"); fixed && !sameJson(*fixed, value))
      fault(where, "is " + json::toJson(value) + ", not " + json::toJson(*fixed));
    if (const json::Value* choices = schemaMember(schema, "enum")) {
      bool listed = false;
      for (const json::Value& choice : choices->items()) listed = listed || sameJson(choice, value);
      if (!listed) fault(where, json::toJson(value) + " is none of " + json::toJson(*choices));
    }
    // The bound itself is allowed, and values that are not numbers pass, as their type is checked
    // separately.
    if (const json::Value* least = schemaMember(schema, "minimum");
        least && value.kind() == json::Value::Kind::Number && value.asNumber() < least->asNumber())
      fault(where, "is below " + json::toJson(*least));
    if (value.isObject()) checkObject(schema, value, where);
    if (const json::Value* items = schemaMember(schema, "items"); items && value.kind() == json::Value::Kind::Array)
      for (std::size_t i = 0; i < value.items().size(); ++i)
        check(*items, value.items()[i], where + "[" + std::to_string(i) + "]");
    if (const json::Value* options = schemaMember(schema, "oneOf")) checkOneOf(*options, value, where);
  }

  std::vector<std::string> faults;

 private:
  // Only "#/$defs/" followed by a name is understood. A miss is recorded, and the check goes on
  // against the default value in empty_, a field because the returned reference must outlive this
  // call.
  const json::Value& resolve(const std::string& ref, const std::string& where) {
    constexpr std::string_view prefix = "#/$defs/";
    const json::Value* defs = schemaMember(root_, "$defs");
    const json::Value* found =
        ref.starts_with(prefix) && defs ? schemaMember(*defs, std::string_view(ref).substr(prefix.size())) : nullptr;
    if (found) return *found;
    fault(where, "refers to " + ref + ", which the schema lacks");
    return empty_;
  }

  // `type` is one name or a list of names, of which one match is enough.
  void checkType(const json::Value& type, const json::Value& value, const std::string& where) {
    bool matches = false;
    if (type.kind() == json::Value::Kind::String) matches = hasType(value, type.asString());
    for (const json::Value& one : type.items()) matches = matches || hasType(value, one.asString());
    if (!matches) fault(where, json::toJson(value) + " is not of type " + json::toJson(type));
  }

  void checkObject(const json::Value& schema, const json::Value& value, const std::string& where) {
    const json::Value* properties = schemaMember(schema, "properties");
    if (const json::Value* required = schemaMember(schema, "required"))
      for (const json::Value& name : required->items())
        if (!schemaMember(value, name.asString())) fault(where, "lacks " + name.asString());
    const json::Value* more = schemaMember(schema, "additionalProperties");
    // Strict mode closes every object schema, whatever its additionalProperties says. Extra
    // members are reported only where the schema lists properties.
    const bool closed = strict_ || (more && more->kind() == json::Value::Kind::Bool && !more->asBool());
    for (const auto& [key, member] : value.members()) {
      const json::Value* property = properties ? schemaMember(*properties, key) : nullptr;
      if (property) check(*property, member, where + "." + key);
      else if (closed && properties) fault(where, "has " + key + ", which the schema does not name");
    }
  }

  void checkOneOf(const json::Value& options, const json::Value& value, const std::string& where) {
    std::size_t matching = 0;
    for (const json::Value& option : options.items()) {
      // Each choice gets a checker of its own, so the faults of choices that do not fit stay out
      // of the result. It shares the root, so references still resolve. A value fitting two
      // choices fails just like one fitting none.
      schemaCheck alone(root_, strict_);
      alone.check(option, value, where);
      if (alone.faults.empty()) ++matching;
    }
    if (matching != 1)
      fault(where, json::toJson(value) + " matches " + std::to_string(matching) + " of the schema's choices, not one");
  }

  void fault(const std::string& where, const std::string& what) { faults.push_back(where + " " + what); }

  const json::Value& root_;
  bool strict_;
  json::Value empty_;
};

}  // namespace

// An empty result means that no mismatch was found.
std::vector<std::string> schemaViolations(const json::Value& schema, const json::Value& value, bool strict) {
  schemaCheck check(schema, strict);
  check.check(schema, value, "$");
  return std::move(check.faults);
}

}  // namespace tolvo::test
