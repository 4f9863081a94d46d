/*
 * Builds a confinement request around a shell command, runs the real program with the resulting
 * launcher arguments, and tells a failed setup from a command that ran by means of a report file.
 */
#include <filesystem>

#include "sandbox/confinement.h"
#include "support/overlay_run.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tolvo::test {

Result<int> runInOverlayView(const std::filesystem::path& project, const sandbox::overlayDirs& dirs,
                             const std::string& command, std::string* output) {
  sandbox::confinementRequest request;
  request.workingDir = project.string();
  request.overlayUpper = dirs.upper.string();
  // The view alone: what the rest of the sandbox does is tested on its own.
  request.landlock = false;
  request.seccomp = false;
  request.network = true;
  // The report lies beside the upper directory, not in it, where it would look like a change to
  // the project: an upper of /t/up gives /t/report.
  request.reportPath = (dirs.upper.parent_path() / "report").string();
  request.command = {"/bin/sh", "-c", command};
  ProgramRun run;
  run.args = sandbox::launcherArguments(request);
  run.workingDir = project.string();
  const ProgramResult ran = runTolvo(run);
  std::error_code error;
  const std::string report = std::filesystem::exists(request.reportPath, error) ? readFile(request.reportPath) : "";
  std::filesystem::remove(request.reportPath, error);
  // The prefix is six characters long, so substr(6) leaves just the reason, which the caller gets
  // as the error.
  if (report.starts_with("setup ")) return fail(report.substr(6));
  if (output) *output = ran.out + ran.err;
  return ran.status;
}

}  // namespace tolvo::test
