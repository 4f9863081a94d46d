#pragma once
// The servers the user configured: the settings member "mcpServers", an
// object of named entries in the shape servers' own instructions give,
//   "NAME": {"command": "npx", "args": [...], "env": {...}}   (a child)
//   "NAME": {"url": "https://.../mcp", "headers": {...}}      (Streamable HTTP)
// with two settings beside them: "trust": true (calls run without asking)
// and "timeout": the milliseconds one call may take, as other clients of
// such servers read it. Only the settings
// file in the user's home directory configures servers, never a file of
// the project.
#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "core/config.h"

namespace tolvo::mcp {

inline constexpr std::chrono::milliseconds defaultCallTimeout{60'000};
inline constexpr std::chrono::milliseconds maxCallTimeout{24 * 3600'000};
// More entries than this are ignored, and so are longer texts and lists.
inline constexpr std::size_t maxServers = 32;

struct serverSettings {
  std::string name;
  // A child: the program (a bare name is looked up on the search path) and
  // its arguments; extra environment variables.
  std::string command;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  // Streamable HTTP: the endpoint and extra request headers.
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  // Calls run without asking the user.
  bool trust = false;
  std::chrono::milliseconds callTimeout = defaultCallTimeout;
  // Why the entry cannot be used (neither a command nor a url, a value of
  // the wrong kind); empty when it can.
  std::string fault;

  bool overHttp() const { return command.empty() && !url.empty(); }
};

// The configured servers in the order written; an entry with a fault is
// kept, so /mcp can say what is wrong with it. Nothing when the member is
// missing or not an object.
std::vector<serverSettings> configuredServers(const Config& config);

}  // namespace tolvo::mcp
