/*
 * Builds JSON values through one factory per non-null kind and turns a finished tree into text.
 * Each factory sets the kind together with the one field that belongs to it, and write() picks the
 * accessor by that kind, so the two must stay in step.
 */
#include "util/json_value.h"

#include "util/json_writer.h"

namespace tolvo::json {

Value Value::makeBool(bool b) {
  Value v;
  v.kind_ = Kind::Bool;
  v.bool_ = b;
  return v;
}

Value Value::makeNumber(double n) {
  Value v;
  v.kind_ = Kind::Number;
  v.number_ = n;
  return v;
}

// Taken by value and moved in, so a caller that hands over a temporary pays for no copy of the
// characters.
Value Value::makeString(std::string s) {
  Value v;
  v.kind_ = Kind::String;
  v.string_ = std::move(s);
  return v;
}

Value Value::makeArray(std::vector<Value> items) {
  Value v;
  v.kind_ = Kind::Array;
  v.items_ = std::move(items);
  return v;
}

Value Value::makeObject(std::vector<Member> members) {
  Value v;
  v.kind_ = Kind::Object;
  v.members_ = std::move(members);
  return v;
}

namespace {

// Recurses once per nesting level. All levels share one writer, so its calls must come in document
// order, with each begin matched by its end.
void write(Writer& writer, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null: writer.null(); break;
    case Value::Kind::Bool: writer.boolean(value.asBool()); break;
    case Value::Kind::Number: writer.number(value.asNumber()); break;
    case Value::Kind::String: writer.string(value.asString()); break;
    case Value::Kind::Array:
      writer.beginArray();
      for (const auto& item : value.items()) write(writer, item);
      writer.endArray();
      break;
    case Value::Kind::Object:
      writer.beginObject();
      for (const auto& [key, member] : value.members()) {
        // The key must go out before its value, which may itself be a whole container.
        writer.key(key);
        write(writer, member);
      }
      writer.endObject();
      break;
  }
}

}  // namespace

std::string toJson(const Value& value) {
  std::string out;
  Writer writer(out);
  write(writer, value);
  return out;
}

}  // namespace tolvo::json
