// The home directory from the environment or, missing there, from the system.
#include <optional>
#include <utility>

#include "platform/env.h"

namespace tolvo::platform {
namespace {

std::optional<std::string>& systemHomeStandIn() {
  static std::optional<std::string> standIn;
  return standIn;
}

#ifdef _WIN32
constexpr const char* homeVariable = "USERPROFILE";
#else
constexpr const char* homeVariable = "HOME";
#endif

}  // namespace

scopedSystemHome::scopedSystemHome(std::string home) { systemHomeStandIn() = std::move(home); }

scopedSystemHome::~scopedSystemHome() { systemHomeStandIn().reset(); }

std::string homeDir() {
  if (std::string home = getEnv(homeVariable); !home.empty()) return home;
  if (const auto& standIn = systemHomeStandIn()) return *standIn;
  return systemHomeDir();
}

}  // namespace tolvo::platform
