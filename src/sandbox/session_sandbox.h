#pragma once
// The sandbox of one session (or one `tolvo exec` run): the mode, what the
// settings allow, what the kernel enforces, the session's private
// temporary directory, and the confined runs of its commands.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/command_sandbox.h"
#include "core/config.h"
#include "sandbox/refusal_scan.h"
#include "sandbox/sandbox.h"
#include "util/result.h"

namespace tolvo::sandbox {

// What the settings say: the members "sandbox" (the mode), "sandboxWritable"
// (more directories a command may write in, for a build's caches; "~" is
// the home directory) and "sandboxNetwork" (true lets commands reach the
// network).
struct sandboxSettings {
  sandboxMode mode = sandboxMode::off;
  std::vector<std::string> writable;
  bool network = false;
  // What could not be used, one line each for the user. A mode that cannot
  // be read asks for every command (and confines it): never a weaker one.
  std::vector<std::string> problems;
};

// The settings, with the command line's --sandbox (when given) over the
// file's mode. An invalid --sandbox is an error.
Result<sandboxSettings> readSandboxSettings(const Config& config, const std::optional<std::string>& modeOption,
                                            const std::filesystem::path& home);

// The launcher installed beside this program (tolvo-sandbox, which starts
// in a fraction of the program's time), or the program itself as the
// kernel knows it ("/proc/self/exe") when there is none.
std::string launcherBesideThisProgram();

class sessionSandbox : public commandSandbox {
 public:
  // Probes the kernel now when the mode confines, else at the first switch
  // to a mode that does. `launcher` is the program whose hidden mode
  // confines a command; empty: launcherBesideThisProgram().
  sessionSandbox(sandboxSettings settings, std::filesystem::path home, std::optional<std::filesystem::path> settingsDir,
                 simulatedKernel simulated = simulatedKernelFromEnvironment(), std::string launcher = {});
  ~sessionSandbox() override;
  sessionSandbox(const sessionSandbox&) = delete;
  sessionSandbox& operator=(const sessionSandbox&) = delete;

  sandboxMode mode() const override { return settings_.mode; }
  bool confinesFully() const override;
  bool confinesAtAll() const override;
  confinedRun runConfined(const platform::processRequest& request) override;
  std::string viewRefused(const std::filesystem::path& workingDir) override;
  std::filesystem::path viewsDir(const std::filesystem::path& workingDir) override;
  confinedRun runInView(const platform::processRequest& request, const std::filesystem::path& upper) override;

  // What the user is told about the preview mode when it cannot work here
  // and asks instead; empty in other modes, or when it works.
  std::string previewLine(const std::filesystem::path& workingDir);

  // For /sandbox: the mode from now on (probing when first needed).
  void setMode(sandboxMode mode);
  const sandboxSettings& settings() const { return settings_; }
  // What the kernel enforces (probed when first asked).
  const support& found();
  // The private temporary directory of the session's commands; empty until
  // the first confined run or probe made it.
  std::filesystem::path temporaryDir() const;

 private:
  Status ensureDirectory();
  confinedRun launch(const platform::processRequest& request, const std::optional<std::filesystem::path>& upper);
  std::vector<std::string> hiddenPaths() const;
  Result<std::vector<std::string>> protectedGitPaths(const std::filesystem::path& workingDir) const;
  std::vector<std::string> describeRefusals(const std::filesystem::path& workingDir,
                                            const std::vector<std::string>& readOnly,
                                            const std::vector<refusedAccess>& refusals) const;

  sandboxSettings settings_;
  std::filesystem::path home_;
  std::optional<std::filesystem::path> settingsDir_;
  simulatedKernel simulated_;
  std::optional<support> found_;
  std::string launcher_;
  std::filesystem::path dir_;  // the session's own; removed with it
  unsigned runs_ = 0;
  std::optional<std::string> viewsRefused_;  // what the trial of a view found, once tried
  bool viewsPruned_ = false;                 // views that ended programs left behind are gone
};

}  // namespace tolvo::sandbox
