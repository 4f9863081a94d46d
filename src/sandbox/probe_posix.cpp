// What this kernel enforces, found out by asking it (Landlock's ABI, the
// seccomp actions) and by trying (the namespaces, in a child process).
#include "sandbox/landlock_posix.h"
#include "sandbox/namespaces_posix.h"
#include "sandbox/sandbox.h"
#include "sandbox/seccomp_posix.h"

namespace tolvo::sandbox {

support probeSupport(const simulatedKernel& simulated, const std::string& trialDir) {
  support found;
  found.landlockAbi = simulated.noLandlock ? 0 : landlockAbiVersion();
  found.userNamespacesRefused = simulated.noUserNamespaces ? "simulated" : namespacesRefused(trialDir);
  found.userNamespaces = found.userNamespacesRefused.empty();
  found.seccomp = seccompAvailable();
  return found;
}

}  // namespace tolvo::sandbox
