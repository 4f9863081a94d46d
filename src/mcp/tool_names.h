#pragma once
// The names a server's tools are offered to the model by: mcp__SERVER__TOOL
// with every character outside [A-Za-z0-9_-] replaced by "_", so they stay
// within what chat-completions services accept and can never be taken for a
// built-in tool. Too long or taken already: shortened, with a hash of the
// full name behind it.
#include <set>
#include <string>
#include <string_view>

namespace tolvo::mcp {

inline constexpr std::string_view toolPrefix = "mcp__";
inline constexpr std::size_t maxToolNameLength = 64;

// A name for `tool` of `server` that is not in `taken`; it is added there.
std::string offeredToolName(std::string_view server, std::string_view tool, std::set<std::string>& taken);

}  // namespace tolvo::mcp
