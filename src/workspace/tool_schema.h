#pragma once
// Builds the schema of one function tool as offered to the model, as a
// generic JSON value whose object members are stored (and so written) in
// alphabetical key order.
#include <string>
#include <vector>

#include "util/json_value.h"

namespace tolvo {

struct toolProperty {
  std::string name;
  std::string type;  // a JSON Schema type: "string", "integer", "number", ...
  std::string description;
  // Further schema keywords of the argument, such as "enum", "items", or the
  // "properties" and "required" of an object argument.
  std::vector<json::Value::Member> keywords = {};
};

// {"function":{"description","name","parameters":{"properties","required",
// "type":"object"}},"type":"function"}; without required names the
// "required" member is left out altogether.
json::Value toolSchema(const std::string& name, const std::string& description,
                       const std::vector<toolProperty>& properties, const std::vector<std::string>& required = {});

// An object value with its members sorted by key (byte order).
json::Value sortedObject(std::vector<json::Value::Member> members);

}  // namespace tolvo
