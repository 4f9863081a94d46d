/*
 * Asks a server for its tools page by page and turns the entries into remoteTool values. Each
 * answer is parsed, its entries are checked one at a time, and an accepted schema is copied into a
 * tree that does not depend on the parser. A tool that fails a check stays in the list with its
 * fault set, whereas a failed request or an answer without a tools array fails the whole listing.
 */
#include "mcp/tool_list.h"

#include <simdjson.h>

#include "util/json_writer.h"
#include "util/utf8.h"

namespace tolvo::mcp {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

json::Value valueOf(element item) {
  // The switch has settled the type, which is what makes the unchecked value_unsafe calls valid.
  switch (item.type()) {
    case element_type::OBJECT: {
      std::vector<json::Value::Member> members;
      const simdjson::dom::object object = item.get_object().value_unsafe();  // kept: the loop walks it
      for (auto field : object) members.emplace_back(std::string(field.key), valueOf(field.value));
      return json::Value::makeObject(std::move(members));
    }
    case element_type::ARRAY: {
      std::vector<json::Value> items;
      const simdjson::dom::array array = item.get_array().value_unsafe();
      for (element child : array) items.push_back(valueOf(child));
      return json::Value::makeArray(std::move(items));
    }
    case element_type::STRING: return json::Value::makeString(std::string(item.get_string().value_unsafe()));
    case element_type::BOOL: return json::Value::makeBool(item.get_bool().value_unsafe());
    case element_type::NULL_VALUE: return {};
    // Integers and fractions both arrive here and become doubles, so a minimum of 3 is kept as
    // 3.0.
    default: return json::Value::makeNumber(item.get_double().value_unsafe());
  }
}

remoteTool readTool(element entry) {
  remoteTool tool;
  std::string_view text;
  if (entry["name"].get_string().get(text) != simdjson::SUCCESS || text.empty()) {
    tool.fault = "it has no name";
    return tool;
  }
  tool.name = std::string(text.substr(0, 256));
  // A missing description is no fault; the text just stays empty.
  if (entry["description"].get_string().get(text) == simdjson::SUCCESS)
    tool.description = std::string(text.substr(0, utf8::completePrefix(text.substr(0, maxDescriptionBytes))));
  element schema;
  std::string_view type;
  // Size is measured on the minified text, so the server's indentation does not count, and the
  // tree is built only after every check has passed.
  if (entry["inputSchema"].get(schema) != simdjson::SUCCESS || !schema.is_object()) {
    tool.fault = "its input schema is not a JSON object";
  } else if (const std::string compact = simdjson::minify(schema); compact.size() > maxSchemaBytes) {
    tool.fault = "its input schema is larger than " + std::to_string(maxSchemaBytes / 1024) + " KB";
  } else if (schema["type"].get_string().get(type) != simdjson::SUCCESS || type != "object") {
    tool.fault = "its input schema does not describe an object";
  } else {
    tool.schema = valueOf(schema);
  }
  return tool;
}

}  // namespace

Result<std::vector<remoteTool>> listTools(client& server, const requestLimits& limits) {
  std::vector<remoteTool> tools;
  std::string cursor;
  // Reused for each page; a new parse invalidates the previous page's elements, so tools and
  // cursor hold copies.
  simdjson::dom::parser parser;
  for (int page = 0; page < maxToolPages; ++page) {
    std::string params;
    json::Writer writer(params);
    writer.beginObject();
    if (!cursor.empty()) writer.key("cursor").string(cursor);
    writer.endObject();
    auto answer = server.request("tools/list", params, limits);
    if (!answer) return answer.error();
    element result;
    simdjson::dom::array list;
    if (parser.parse(*answer).get(result) != simdjson::SUCCESS ||
        result["tools"].get_array().get(list) != simdjson::SUCCESS)
      return fail("the server's answer to tools/list holds no list of tools");
    for (element entry : list) {
      // Entries with a fault count towards this limit too, and reaching it is a success with the
      // tools gathered so far.
      if (tools.size() >= maxToolsPerServer) return tools;
      tools.push_back(readTool(entry));
    }
    std::string_view next;
    if (result["nextCursor"].get_string().get(next) != simdjson::SUCCESS || next.empty()) return tools;
    cursor = std::string(next.substr(0, 4096));
  }
  return tools;
}

}  // namespace tolvo::mcp
