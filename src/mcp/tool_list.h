#pragma once
// A server's tools as tools/list gives them, page by page, each checked
// before it is offered: a name, a description and an input schema that is a
// JSON object of at most maxSchemaBytes.
#include <cstddef>
#include <string>
#include <vector>

#include "mcp/client.h"
#include "util/json_value.h"
#include "util/result.h"

namespace tolvo::mcp {

inline constexpr std::size_t maxSchemaBytes = 64 * 1024;
inline constexpr std::size_t maxDescriptionBytes = 8 * 1024;
inline constexpr std::size_t maxToolsPerServer = 256;
inline constexpr int maxToolPages = 32;

struct remoteTool {
  std::string name;         // as the server calls it
  std::string description;  // cut at maxDescriptionBytes
  json::Value schema;       // the input schema as given
  // Why it is not offered; empty when it is.
  std::string fault;
};

// All pages of tools/list (bounded by maxToolPages and maxToolsPerServer).
Result<std::vector<remoteTool>> listTools(client& server, const requestLimits& limits);

}  // namespace tolvo::mcp
