/*
 * Brings up the overlay process in a fixed order: directory, clean protocol files, script, log,
 * first state, start, then a wait for the ready file. The session is returned only after it has
 * taken over both the process and the log. A failure before the first state is written just
 * returns null; a later one also removes the protocol files. The caller holds state.mu throughout,
 * so other users of that state can wait here for about the whole ready limit.
 */
#include "hud/hud_launch.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <system_error>

#include "embedded/hud.h"
#include "hud/hud.h"
#include "hud/hud_banner.h"
#include "hud/hud_status.h"
#include "platform/child.h"
#include "platform/files.h"
#include "util/paths.h"

namespace tolvo {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto readyPoll = 60ms;
constexpr auto readyLimit = 4s;

bool fileHolds(const fs::path& path, std::string_view content) {
  std::error_code error;
  // Comparing sizes first spares reading a file that cannot match; the trailing error test catches
  // a size that could not be read.
  if (!fs::is_regular_file(path, error) || fs::file_size(path, error) != content.size() || error) return false;
  std::ifstream file(path, std::ios::binary);
  const std::string existing((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return existing == content;
}

// Polls for the ready file; false when the process ended or 4 s passed.
bool waitUntilReady(hudProcess& process, const fs::path& readyPath) {
  const auto deadline = std::chrono::steady_clock::now() + readyLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    // This wait is also the pause between looks, about 67 of them in 4 s. The result tests whether
    // a code was given, not its value, so an exit with code 0 also ends the launch.
    if (process.exited().waitFor(readyPoll)) return false;
    std::error_code error;
    if (fs::exists(readyPath, error)) return true;
  }
  return false;
}

}  // namespace

Result<fs::path> writeHUDHelper(const fs::path& dir, std::string_view name, std::string_view content) {
  const fs::path path = dir / pathFromUtf8(name);
  if (fileHolds(path, content)) return path;
  // Replaced whole, so an overlay starting at this moment never runs half a script.
  if (auto status = platform::replaceFile(path, content, fs::perms::owner_read | fs::perms::owner_write); !status)
    return status.error();
  return path;
}

std::vector<std::string> overlayArguments(const fs::path& script) {
  // -File comes last because PowerShell takes whatever follows it as the script and the script's
  // own arguments.
  return {"-NoProfile", "-NonInteractive", "-Sta", "-ExecutionPolicy", "Bypass", "-File", utf8FromPath(script)};
}

std::shared_ptr<hudSession> launchHUD(hudState& state) {
  const Result<fs::path> dir = hudDir();
  if (!dir || !platform::createPrivateDirectories(*dir)) return nullptr;
  auto session = std::make_shared<hudSession>(*dir, state);
  // A leftover ready file would end the wait below before the new process is up, and a leftover
  // stop file would be reported as a fresh request.
  session->deleteProtocolFiles();  // left over from an overlay that was not closed

  const Result<fs::path> script = writeHUDHelper(*dir, "hud.ps1", embedded_hud);
  if (!script) return nullptr;
  const Result<fs::path> powershell = platform::findOnSearchPath("powershell.exe");
  if (!powershell) return nullptr;
  Result<platform::outputFile> log = platform::outputFile::create(session->logPath);
  if (!log) return nullptr;

  // Before the start: the script exits at once when it finds no active state.
  hudStatus first;
  first.Active = true;
  first.PID = platform::currentProcessId();
  first.Action = "Starting";
  first.StartedAt = unixSecondsNow();
  session->write(first);
  state.stopPath = session->stopPath;

  platform::childRequest request;
  request.program = *powershell;
  request.args = overlayArguments(*script);
  request.extraEnv = {{"TOLVO_HUD_DIR", utf8FromPath(*dir)}};
  request.output = &*log;
  request.hiddenWindow = true;
  Result<std::unique_ptr<platform::childProcess>> child = platform::childProcess::start(request);
  if (!child) {
    log->close();
    session->removeFiles();
    return nullptr;
  }
  auto process = std::make_unique<hudProcess>(std::move(*child));
  if (!waitUntilReady(*process, session->readyPath)) {
    // Comes before the files are removed, so the process has ended by then and cannot write them
    // again.
    process.reset();  // kills it if still running and waits for its end
    log->close();
    session->removeFiles();
    return nullptr;
  }
  // Must happen before the caller's startWatcher, which runs its body only once and starts no task
  // while the session has no process.
  session->adopt(std::move(process), std::move(*log));
  if (!state.announced) {
    state.announced = true;
    printOverlayAnnouncement();
  }
  return session;
}

}  // namespace tolvo
