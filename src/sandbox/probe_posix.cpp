// What this kernel enforces, found out by asking it (Landlock's ABI, the
// seccomp actions) and by trying (the namespaces, through the launcher
// itself, since what the kernel allows may depend on the program: an
// AppArmor profile names it).
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/process.h"
#include "sandbox/confinement.h"
#include "sandbox/landlock_posix.h"
#include "sandbox/sandbox.h"
#include "sandbox/seccomp_posix.h"

namespace tolvo::sandbox {
namespace {

namespace fs = std::filesystem;

// Empty when the launcher could enter the namespaces and make a directory
// read-only there; else why not.
std::string namespacesRefused(const std::string& launcher, const fs::path& trialDir) {
  std::error_code error;
  fs::create_directories(trialDir / "kept", error);
  if (error) return "trial directory: " + error.message();
  confinementRequest request;
  request.workingDir = trialDir.string();
  request.readOnly = {(trialDir / "kept").string()};
  request.landlock = false;
  request.seccomp = false;
  request.reportPath = (trialDir / "report").string();
  request.command = {"/bin/true"};
  platform::processRequest trial;
  trial.program = launcher;
  trial.args = launcherArguments(request);
  trial.timeout = std::chrono::seconds(10);
  const platform::processResult result = platform::runProcess(trial);
  std::ifstream report(request.reportPath);
  std::string line;
  std::string why;
  while (std::getline(report, line))
    if (line.starts_with("setup ")) why = line.substr(6);
  report.close();
  fs::remove(request.reportPath, error);
  if (result.exitCode == 0) return "";
  return why.empty() ? platform::failureDescription(result) : why;
}

}  // namespace

support probeSupport(const simulatedKernel& simulated, const std::string& trialDir, const std::string& launcher) {
  support found;
  found.landlockAbi = simulated.noLandlock ? 0 : landlockAbiVersion();
  found.userNamespacesRefused = simulated.noUserNamespaces ? "simulated" : namespacesRefused(launcher, trialDir);
  found.userNamespaces = found.userNamespacesRefused.empty();
  found.seccomp = seccompAvailable();
  return found;
}

}  // namespace tolvo::sandbox
