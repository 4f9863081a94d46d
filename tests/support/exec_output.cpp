/*
 * Turns captured line-by-line JSON output into values that tests can query. Schema violations are
 * reported as non-fatal gtest failures, so one bad event does not hide those after it. The parsed
 * events then go to eventTypes and eventsOf, which both read the type through textOf.
 */
#include "support/exec_output.h"

#include <gtest/gtest.h>

#include "support/json_schema.h"
#include "support/json_tree.h"
#include "support/temp_dir.h"
#include "test_programs.h"

namespace tolvo::test {

const json::Value& execEventsSchema() {
  // The function-local static reads and parses the file once, on the first call, and later calls
  // share the result.
  static const json::Value schema = parseJson(readFile(EXEC_EVENTS_SCHEMA));
  return schema;
}

std::vector<json::Value> execEvents(std::string_view out) {
  std::vector<json::Value> events;
  EXPECT_TRUE(out.empty() || out.ends_with('\n')) << "the last event has no line feed";
  while (!out.empty()) {
    const std::size_t end = out.find('\n');
    const std::string_view line = out.substr(0, end);
    // Without a line feed, end is npos: line takes the whole rest and the view is emptied, which
    // ends the loop.
    out.remove_prefix(end == std::string_view::npos ? out.size() : end + 1);
    json::Value event = parseJson(line);
    for (const std::string& violation : schemaViolations(execEventsSchema(), event, true))
      ADD_FAILURE() << violation << "\n  in " << line;
    events.push_back(std::move(event));
  }
  return events;
}

std::vector<std::string> eventTypes(const std::vector<json::Value>& events) {
  std::vector<std::string> types;
  for (const json::Value& event : events) types.push_back(textOf(event, "type"));
  return types;
}

std::vector<json::Value> eventsOf(const std::vector<json::Value>& events, std::string_view type) {
  std::vector<json::Value> found;
  for (const json::Value& event : events)
    if (textOf(event, "type") == type) found.push_back(event);
  return found;
}

std::string textOf(const json::Value& object, std::string_view name) {
  const json::Value* value = member(object, name);
  return value && value->kind() == json::Value::Kind::String ? value->asString() : "";
}

}  // namespace tolvo::test
