/*
 * Finds a tool's row by name and turns a row into the JSON description of a function. The objects
 * built here pass through sortedObject, so their members come out in name order whatever order the
 * code adds them in.
 */
#include "core/tool_table.h"

#include <algorithm>

namespace tolvo {

json::Value sortedObject(std::vector<json::Value::Member> members) {
  // Stable, so members that share a name keep their given order.
  std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return json::Value::makeObject(std::move(members));
}

// The pointer refers into `table` and is good only while the row stays in place; the first of
// equal names wins.
const toolRow* findTool(const std::vector<toolRow>& table, std::string_view name) {
  for (const toolRow& row : table)
    if (row.name == name) return &row;
  return nullptr;
}

json::Value toolSchema(const toolRow& row) {
  using json::Value;
  std::vector<Value::Member> propertyMembers;
  for (const auto& property : row.properties) {
    std::vector<Value::Member> schema{{"type", Value::makeString(property.type)},
                                      {"description", Value::makeString(property.description)}};
    schema.insert(schema.end(), property.keywords.begin(), property.keywords.end());
    propertyMembers.emplace_back(property.name, sortedObject(std::move(schema)));
  }

  std::vector<Value::Member> parameters{{"type", Value::makeString("object")},
                                        {"properties", sortedObject(std::move(propertyMembers))}};
  // With nothing required, the member is left out instead of being written as an empty array.
  if (!row.required.empty()) {
    std::vector<Value> names;
    for (const auto& requiredName : row.required) names.push_back(Value::makeString(requiredName));
    parameters.emplace_back("required", Value::makeArray(std::move(names)));
  }

  return sortedObject({{"type", Value::makeString("function")},
                       {"function", sortedObject({{"name", Value::makeString(row.name)},
                                                  {"description", Value::makeString(row.description)},
                                                  {"parameters", sortedObject(std::move(parameters))}})}});
}

}  // namespace tolvo
