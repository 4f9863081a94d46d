#pragma once
// Reads a JSON text the program wrote (a request body, a settings file) into
// a tree the tests can walk.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_value.h"

namespace tolvo::test {

class mockService;

// The whole text as a tree; a failed test and a null value when it is not
// JSON.
json::Value parseJson(std::string_view text);

// `text` as a JSON string (quoted and escaped), for building tool arguments.
std::string quotedJson(std::string_view text);

// The member named exactly `name`; nullptr when absent or null.
const json::Value* member(const json::Value& object, std::string_view name);

// The messages of the service's chat request number `index` (from 0), or
// none when it received fewer.
std::vector<json::Value> chatMessages(const mockService& service, std::size_t index);

}  // namespace tolvo::test
