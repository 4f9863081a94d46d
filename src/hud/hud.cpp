/*
 * Steers the on-screen overlay through files: requests go out as a rewritten state file, and
 * answers come back as an acknowledgement file and a stop file. hudBegin launches the overlay on
 * demand and numbers the actions, while hiding and showing clear the old acknowledgement, write
 * the new state and poll for the reply. state_.mu guards the shared fields; polling and shutdown
 * use a session pointer taken out under it. hudClose resets those fields, so a later hudBegin may
 * launch again.
 */
#include "hud/hud.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>
#include <thread>

#include "hud/hud_banner.h"
#include "hud/hud_launch.h"
#include "hud/hud_session.h"
#include "hud/hud_state.h"
#include "platform/child.h"
#include "platform/env.h"
#include "terminal/console.h"
#include "util/paths.h"
#include "util/strings.h"

namespace tolvo {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto ackPoll = 20ms;
constexpr auto hideAckLimit = 900ms;
constexpr auto showAckLimit = 350ms;
// Time for the overlay to read the inactive state and close by itself.
constexpr auto closeGrace = 120ms;

std::string readSmallFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

}  // namespace

Result<fs::path> hudDir() {
  const std::string home = platform::homeDir();
  if (home.empty()) return fail("the home directory is not known");
  return pathFromUtf8(home) / ".tolvo" / "hud";
}

bool decideHudEnabled(std::string_view noHudValue, std::string_view termValue, bool stdoutIsTTY) {
  // Only the exact text "0" counts as not set: "1", "00" and "false" all switch the overlay off.
  if (!noHudValue.empty() && noHudValue != "0") return false;
  return stdoutIsTTY && toLower(termValue) != "dumb";
}

bool hudEnabled() {
  return decideHudEnabled(platform::getEnv("TOLVO_NO_HUD"), platform::getEnv("TERM"), isTTY(stdStream::Out));
}

void hudOverlay::hudBegin(const std::string& action, const std::string& detail, int x, int y) {
  hudState& state = state_;
  std::shared_ptr<hudSession> session;
  bool printBanner = false;
  int seq = 0;
  {
    std::lock_guard lock(state.mu);
    // The first action gets 1, since hudSession::write takes 0 as "keep the last number".
    seq = ++state.seq;
    const bool enabled = hudEnabled();
    if (!state.current && enabled && !state.bannerShown) {
      // current is set before the watcher starts, with the lock still held: should the process end
      // at once, onExit waits for state.mu and then finds the session here.
      state.current = launchHUD(state);
      if (state.current) state.current->startWatcher();
    }
    if (!state.current && enabled && !state.bannerShown) {
      state.bannerShown = true;  // a failed launch is not retried before hudClose
      printBanner = true;
    }
    session = state.current;
  }
  if (printBanner) printTerminalHUD();
  if (!session) return;
  hudStatus status;
  status.Active = true;
  status.PID = platform::currentProcessId();
  status.Action = action;
  status.Detail = detail;
  status.X = x;
  status.Y = y;
  status.Seq = seq;
  session->write(status);
}

bool hudOverlay::hudSetHidden(bool hidden) {
  const std::shared_ptr<hudSession> session = currentOverlay();
  if (!session) return false;
  // What stays unset, the action number included, is filled in from the last state by write, so a
  // hide or show does not count as an action.
  hudStatus status;
  status.Active = true;
  status.PID = platform::currentProcessId();
  status.Hidden = hidden;
  session->write(status);
  return true;
}

void hudOverlay::hudClearAck() {
  if (const std::shared_ptr<hudSession> session = currentOverlay()) {
    std::error_code ignored;
    fs::remove(session->ackPath, ignored);
  }
}

bool hudOverlay::hudWaitAck(bool hidden, std::chrono::milliseconds timeout) {
  const std::shared_ptr<hudSession> session = currentOverlay();
  if (!session) return false;
  const std::string_view wanted = hidden ? "1" : "0";
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Read before the deadline check, so even a zero timeout looks once and an answer arriving
    // during the last pause still counts.
    if (trimSpace(readSmallFile(session->ackPath)) == wanted) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(ackPoll);
  }
}

bool hudOverlay::hudHideForCapture() {
  // A "1" left from an earlier hide would pass for the answer to this request, so it must go
  // before the new state is written.
  hudClearAck();
  if (hudSetHidden(true)) return hudWaitAck(true, hideAckLimit);
  return true;
}

void hudOverlay::hudShowAfterCapture() {
  hudClearAck();
  if (hudSetHidden(false)) (void)hudWaitAck(false, showAckLimit);
}

bool hudOverlay::hudStopRequested() {
  fs::path stopPath;
  {
    hudState& state = state_;
    std::lock_guard lock(state.mu);
    // The path stays set after an overlay has ended by itself, so a stop requested just before
    // that is still reported.
    stopPath = state.stopPath;
  }
  if (stopPath.empty()) return false;
  // Whoever deletes the file reports the request, so two watchers polling at
  // once never both see the same stop.
  std::error_code error;
  return fs::remove(stopPath, error);
}

void hudOverlay::hudClose() {
  hudState& state = state_;
  std::shared_ptr<hudSession> session;
  std::vector<std::shared_ptr<hudSession>> ended;
  {
    std::lock_guard lock(state.mu);
    // Taken out under the lock but joined after it: a watcher inside onExit may be waiting for
    // state.mu, and joining it with the lock held would block both.
    session = std::move(state.current);
    state.current.reset();
    ended.swap(state.ended);
    state.announced = false;
    state.bannerShown = false;
    state.stopPath.clear();
    state.seq = 0;
  }

  // Overlays that ended by themselves: only their tasks and files are left.
  for (const auto& gone : ended) {
    gone->joinWatcher();
    gone->removeFiles();
  }
  if (!session) return;

  session->markClosing();
  session->write(hudStatus{});  // inactive; everything else as last written
  std::this_thread::sleep_for(closeGrace);
  session->killProcess();
  session->deleteProtocolFiles();
  session->joinWatcher();
}

hudOverlay::hudOverlay() = default;

hudOverlay::~hudOverlay() { hudClose(); }

std::shared_ptr<hudSession> hudOverlay::currentOverlay() {
  std::lock_guard lock(state_.mu);
  return state_.current;
}

}  // namespace tolvo
