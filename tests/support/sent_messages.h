#pragma once
// What the program sent the mock service, read back from its requests.
#include <string>

#include "support/json_tree.h"
#include "support/mock_service.h"

namespace tolvo::test {

// The content of the newest tool message any chat request carried; empty
// when none did.
inline std::string lastToolMessage(const mockService& service) {
  std::string content;
  for (const auto& request : service.requests()) {
    if (!request.path.ends_with("/chat/completions")) continue;
    const json::Value body = parseJson(request.body);
    for (const json::Value& message : member(body, "messages")->items())
      if (const json::Value* role = member(message, "role"); role && role->asString() == "tool")
        content = member(message, "content")->asString();
  }
  return content;
}

}  // namespace tolvo::test
