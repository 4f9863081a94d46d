/*
 * Turns an argument into a sandbox mode and switches the running session to it; without an
 * argument it reports the current mode and limits. Both paths use showModeLine, which reads the
 * mode from the sandbox object and not from the argument. That object is created on first need, so
 * the code after it can rely on one being there.
 */
#include "commands/sandbox_command.h"

#include "sandbox/sandbox_mode.h"
#include "terminal/console.h"
#include "terminal/palette.h"
#include "terminal/visible_text.h"
#include "util/paths.h"
#include "util/strings.h"

namespace tolvo {
namespace {

void showModeLine(sandbox::sessionSandbox& box, const std::filesystem::path& workingDir) {
  writeLine(dimText("  sandbox → ") + whiteText(std::string(sandboxModeName(box.mode()))));
  // With the sandbox off, missing support and the preview have no bearing, so the mode line stands
  // alone.
  if (box.mode() == sandboxMode::off) return;
  if (const std::string missing = sandbox::missingLine(box.found()); !missing.empty())
    writeLine(goldText("  " + visibleLine(missing)));
  if (const std::string preview = box.previewLine(workingDir); !preview.empty())
    writeLine(goldText("  " + visibleLine(preview)));
}

void showWhatIsAllowed(sandbox::sessionSandbox& box) {
  const sandbox::support& found = box.found();
  writeLine(grayText("  this machine: ") + whiteText(visibleLine(sandbox::supportSummary(found))));
  // Where the machine can't confine at all, the writable places and network state below would
  // describe limits that nothing enforces.
  if (!found.confinesAtAll()) return;
  std::vector<std::string> writable{"the working directory", utf8FromPath(box.temporaryDir())};
  writable.insert(writable.end(), box.settings().writable.begin(), box.settings().writable.end());
  writeLine(grayText("  writable: ") + whiteText(visibleLine(joinStrings(writable, ", "))));
  writeLine(grayText("  network: ") + whiteText(box.settings().network ? "open (\"sandboxNetwork\": true)"
                                                                       : "closed but for the command's own servers"));
}

}  // namespace

void sandboxCommand(agentSession& live, const std::string& argument) {
  if (!live.sandbox()) live.startSandbox({});
  sandbox::sessionSandbox& box = *live.sandbox();
  if (argument.empty()) {
    writeLine("");
    showModeLine(box, live.workingDir());
    showWhatIsAllowed(box);
    writeLine("");
    return;
  }
  const auto mode = parseSandboxMode(argument);
  if (!mode) {
    writeLine(goldText("  /sandbox off · ask · auto · preview — " + visibleLine(mode.error().message)));
    return;
  }
  // The switch comes before the save, so a failed save is reported but the new mode still holds
  // for this session. `box` is read again below, so the switch must keep the same sandbox object
  // alive.
  live.switchSandbox(*mode);
  if (const Status saved = keepSetting(live.config(), textSetting("sandbox", sandboxModeName(*mode))); !saved)
    writeLine(redText("  ✗ ") + grayText("Could not save the config: " + visibleLine(saved.error().message)));
  showModeLine(box, live.workingDir());
}

}  // namespace tolvo
