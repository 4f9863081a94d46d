#include "mcp/tool_names.h"

#include <cstdint>

namespace tolvo::mcp {
namespace {

std::string sanitized(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const bool allowed =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    out += allowed ? c : '_';
  }
  return out;
}

// FNV-1a: stable across runs and platforms, so a name the model saw earlier
// in the conversation still finds its tool.
std::uint32_t fnv1a(std::string_view text, std::uint32_t seed) {
  std::uint32_t hash = 2166136261u ^ seed;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

std::string hexText(std::uint32_t value) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(8, '0');
  for (int i = 7; i >= 0; --i, value >>= 4) out[static_cast<std::size_t>(i)] = digits[value & 15];
  return out;
}

}  // namespace

std::string offeredToolName(std::string_view server, std::string_view tool, std::set<std::string>& taken) {
  const std::string full = std::string(toolPrefix) + sanitized(server) + "__" + sanitized(tool);
  if (full.size() <= maxToolNameLength && !taken.contains(full)) {
    taken.insert(full);
    return full;
  }
  // The exact names, with a separator that neither contains, tell tools
  // apart that sanitising made alike.
  const std::string identity = std::string(server) + '\0' + std::string(tool);
  for (std::uint32_t seed = 0;; ++seed) {
    const std::string suffix = "_" + hexText(fnv1a(identity, seed));
    std::string name = full.substr(0, maxToolNameLength - suffix.size()) + suffix;
    if (taken.insert(name).second) return name;
  }
}

}  // namespace tolvo::mcp
