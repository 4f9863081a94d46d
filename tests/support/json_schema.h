#pragma once
// Checks a JSON value against a JSON Schema, for the schemas the program
// publishes. Covers the part of the 2020-12 vocabulary they use: type,
// const, enum, properties, required, additionalProperties, items, minimum,
// oneOf and "$ref" into the schema's own "$defs".
#include <string>
#include <vector>

#include "util/json_value.h"

namespace tolvo::test {

// What is wrong with `value`, one line each naming where; empty when it
// conforms. With `strict`, an object member the schema does not name is
// wrong too, whether or not the schema allows more.
std::vector<std::string> schemaViolations(const json::Value& schema, const json::Value& value, bool strict = false);

}  // namespace tolvo::test
