// Windows has no command sandbox yet: confined modes ask before every
// command, which then runs as it always did, and /sandbox says so.
#include <cstdio>

#include "sandbox/confinement.h"
#include "sandbox/sandbox.h"

namespace tolvo::sandbox {

support probeSupport(const simulatedKernel&, const std::string&, const std::string&) {
  support found;
  found.unavailable = "the sandbox is not available on Windows yet";
  return found;
}

bool isLauncherCommandLine(int argc, char** argv) { return argc >= 2 && argv[1] == launcherMarker; }

int runLauncher(int, char**) {
  std::fputs("tolvo sandbox: not available on Windows\n", stderr);
  return 125;
}

}  // namespace tolvo::sandbox
