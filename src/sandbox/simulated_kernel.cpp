/*
 * Reads a comma-separated list from TOLVO_SANDBOX_SIMULATE and sets one flag per known name,
 * ignoring others.
 */
#include "platform/env.h"
#include "sandbox/sandbox.h"
#include "util/strings.h"

namespace tolvo::sandbox {

simulatedKernel simulatedKernelFromEnvironment() {
  simulatedKernel simulated;
  const std::string names = platform::getEnv("TOLVO_SANDBOX_SIMULATE");
  std::size_t begin = 0;
  while (begin <= names.size()) {
    // After the last comma find gives npos, which min turns into the size; begin then passes the
    // size and ends the loop.
    const std::size_t end = std::min(names.find(',', begin), names.size());
    const std::string_view name = trimSpace(std::string_view(names).substr(begin, end - begin));
    if (name == "no-landlock") simulated.noLandlock = true;
    if (name == "no-userns") simulated.noUserNamespaces = true;
    if (name == "no-overlay") simulated.noOverlay = true;
    begin = end + 1;
  }
  return simulated;
}

}  // namespace tolvo::sandbox
