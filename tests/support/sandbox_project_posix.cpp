/*
 * Lays out a small world under one temporary root and runs the launcher on it through the real
 * binary. A shell line becomes a request, the request becomes launcher arguments, and the
 * launcher's report lands in the root, beside the project and not in it.
 */
#include <unistd.h>

#include "sandbox/sandbox.h"
#include "support/sandbox_project.h"
#include "test_programs.h"

namespace tolvo::test {

SandboxProject::SandboxProject() {
  std::filesystem::create_directories(project() / ".git" / "hooks");
  root_.write("project/.git/config", "[core]\n");
  root_.write("project/README", "inside\n");
  std::filesystem::create_directories(temp());
  std::filesystem::create_directories(outside());
  root_.write("home/.ssh/id_ed25519", "secret key\n");
  root_.write("home/.tolvo/config.json", "{\"api_key\": \"tv_secret\"}\n");
  root_.write("home/notes.txt", "home file\n");
}

// The outside directory is in none of these lists, so a test can see how an unlisted path is
// treated. The hooks and config stay read-only although they lie within the project.
sandbox::confinementRequest SandboxProject::request(std::vector<std::string> command) const {
  sandbox::confinementRequest request;
  request.workingDir = project().string();
  request.writable = {temp().string()};
  request.hidden = {(home() / ".ssh").string(), (home() / ".tolvo").string()};
  request.readOnly = {(project() / ".git" / "hooks").string(), (project() / ".git" / "config").string()};
  request.reportPath = (root_.path() / "report").string();
  request.command = std::move(command);
  return request;
}

ProgramResult SandboxProject::launch(const sandbox::confinementRequest& request) const {
  ProgramRun run;
  run.args = sandbox::launcherArguments(request);
  run.env = cleanEnv(home().string());
  // Points temporary files at the one directory the request lists as writable.
  run.env["TMPDIR"] = temp().string();
  run.workingDir = project().string();
  return runTolvo(run);
}

ProgramResult SandboxProject::shell(const std::string& line) const { return launch(request({"/bin/sh", "-c", line})); }

std::string SandboxProject::report() const {
  const auto path = root_.path() / "report";
  return std::filesystem::exists(path) ? readFile(path) : "";
}

std::string sandboxUnavailableReason() {
  const TempDir trial;
  // Checked in order, so only the first lacking mechanism is named.
  const sandbox::support found = sandbox::probeSupport({}, trial.str(), TOLVO_SANDBOX_LAUNCHER);
  if (found.landlockAbi == 0) return "no Landlock on this kernel";
  if (!found.userNamespaces) return "user namespaces refused: " + found.userNamespacesRefused;
  if (!found.seccomp) return "no seccomp user notification";
  return "";
}

}  // namespace tolvo::test
