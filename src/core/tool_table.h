#pragma once
// The rows of a tool table: each tool's name, the schema offered to the
// model, its handler and the switch that must be on for it. The workspace
// and the computer tools each keep one table; the catalogue joins them.
#include <string>
#include <vector>

#include "core/config.h"
#include "core/tool_args.h"
#include "core/tool_context.h"
#include "core/tool_result.h"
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

struct toolRow {
  std::string name;
  std::string description;
  std::vector<toolProperty> properties;
  std::vector<std::string> required;  // in the order the model sees them
  toolResult (*run)(const toolArgs& args, const toolContext& context);
  bool Config::*needs;  // the switch that must be on to offer and run it
  // A further condition of the settings, when the tool has one.
  bool (*alsoNeeds)(const Config& config) = nullptr;

  // Whether the settings offer the tool and let it run.
  bool on(const Config& config) const { return config.*needs && (!alsoNeeds || alsoNeeds(config)); }
};

// The row with exactly this name; nullptr when none has it.
const toolRow* findTool(const std::vector<toolRow>& table, std::string_view name);

// {"function":{"description","name","parameters":{"properties","required",
// "type":"object"}},"type":"function"}; without required names the
// "required" member is left out altogether.
json::Value toolSchema(const toolRow& row);

// An object value with its members sorted by key (byte order).
json::Value sortedObject(std::vector<json::Value::Member> members);

}  // namespace tolvo
