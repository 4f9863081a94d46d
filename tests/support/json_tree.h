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
// none when it received fewer, exactly as sent.
std::vector<json::Value> chatMessagesAsSent(const mockService& service, std::size_t index);

// The same as the conversation holds them: the session context the program
// sends in front of the first user message (see sessionContextOf) taken off.
std::vector<json::Value> chatMessages(const mockService& service, std::size_t index);

// The session context at the start of a user message's text
// ("<session-context>" to "</session-context>" and the blank line after);
// empty when it has none.
std::string_view sessionContextOf(std::string_view content);

}  // namespace tolvo::test
