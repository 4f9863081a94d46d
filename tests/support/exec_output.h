#pragma once
// Reading what `tolvo exec --json` wrote: one event per line, each checked
// against the published schema.
#include <string>
#include <string_view>
#include <vector>

#include "util/json_value.h"

namespace tolvo::test {

// The published schema of the events.
const json::Value& execEventsSchema();

// The events of `out`, line by line. A line that is not JSON, does not end
// in a line feed, or breaks the schema (strictly: no member it does not
// name) fails the test.
std::vector<json::Value> execEvents(std::string_view out);

// The events' types, in order.
std::vector<std::string> eventTypes(const std::vector<json::Value>& events);

// The events of one type, in order.
std::vector<json::Value> eventsOf(const std::vector<json::Value>& events, std::string_view type);

// A member's text; empty when absent or not a string.
std::string textOf(const json::Value& object, std::string_view name);

}  // namespace tolvo::test
