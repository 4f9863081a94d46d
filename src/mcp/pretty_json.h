#pragma once
// JSON text laid out for people: two spaces of indentation per level, one
// member or element per line, members in the order written.
#include <string>
#include <string_view>

namespace tolvo::mcp {

// The text pretty-printed; the text itself when it is not JSON.
std::string prettyJson(std::string_view text);

}  // namespace tolvo::mcp
