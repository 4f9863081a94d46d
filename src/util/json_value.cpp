#include "util/json_value.h"

#include "util/json_reader.h"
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

const Value* Value::find(std::string_view name) const {
  const Value* folded = nullptr;
  for (const auto& [key, value] : members_) {
    if (key == name) return value.isNull() ? nullptr : &value;
    if (namesMatch(key, name)) folded = &value;
  }
  return (folded && !folded->isNull()) ? folded : nullptr;
}

namespace {

Value convert(DomElement element) {
  using simdjson::dom::element_type;
  switch (element.type()) {
    case element_type::OBJECT: {
      std::vector<Value::Member> members;
      for (auto field : DomObject(element)) members.emplace_back(std::string(field.key), convert(field.value));
      return Value::makeObject(std::move(members));
    }
    case element_type::ARRAY: {
      std::vector<Value> items;
      for (auto item : simdjson::dom::array(element)) items.push_back(convert(item));
      return Value::makeArray(std::move(items));
    }
    case element_type::STRING: return Value::makeString(std::string(std::string_view(element)));
    case element_type::INT64: return Value::makeNumber(static_cast<double>(int64_t(element)));
    case element_type::UINT64: return Value::makeNumber(static_cast<double>(uint64_t(element)));
    case element_type::DOUBLE: return Value::makeNumber(double(element));
    case element_type::BOOL: return Value::makeBool(bool(element));
    case element_type::NULL_VALUE: break;
  }
  return Value();
}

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
        writer.key(key);
        write(writer, member);
      }
      writer.endObject();
      break;
  }
}

}  // namespace

Result<Value> parseValue(std::string_view text) {
  simdjson::dom::parser parser;
  auto element = parseDocument(parser, text);
  if (!element) return element.error();
  return convert(*element);
}

std::string toJson(const Value& value) {
  std::string out;
  Writer writer(out);
  write(writer, value);
  return out;
}

}  // namespace tolvo::json
