/*
 * Keeps one overlay's process, log and last state together and reacts when the process ends. Each
 * write merges the new status into the last one and swaps it in by a rename. The watcher task
 * waits for the exit, closes the log and runs onExit, which retires the session from the shared
 * state unless the program is closing it. Shutdown goes in the order markClosing, killProcess,
 * joinWatcher.
 */
#include "hud/hud_session.h"

#include <chrono>
#include <system_error>

#include "hud/hud.h"
#include "hud/hud_banner.h"
#include "hud/hud_state.h"
#include "platform/files.h"

namespace tolvo {
namespace fs = std::filesystem;

namespace {

void removeQuietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

fs::path tempPathOf(const fs::path& path) {
  fs::path temp = path;
  temp += ".tmp";
  return temp;
}

}  // namespace

hudSession::hudSession(const fs::path& dir, hudState& owner)
    : statePath(dir / "state.json"),
      stopPath(dir / "stop"),
      readyPath(dir / "ready"),
      ackPath(dir / "ack"),
      logPath(dir / "hud.log"),
      owner_(owner) {}

hudSession::~hudSession() {
  // The watcher uses this object's members, so it has to be joined before they go; destroying a
  // thread that is still joinable would end the program.
  markClosing();
  killProcess();
  joinWatcher();
}

void hudSession::write(hudStatus status) {
  std::lock_guard lock(mu_);
  if (status.PID == 0) status.PID = platform::currentProcessId();
  if (status.Action.empty()) status.Action = last_.Action;
  if (status.Detail.empty()) status.Detail = last_.Detail;
  // Only both zero means "no point": 0,300 is taken as given, while 0,0 after 40,300 stays 40,300.
  if (status.X == 0 && status.Y == 0) {
    status.X = last_.X;
    status.Y = last_.Y;
  }
  // Hidden has three states: an explicit false shows the overlay, while an absent value keeps it
  // hidden if it was, so a new action does not reveal it.
  if (!status.Hidden) status.Hidden = last_.Hidden;
  if (status.StartedAt == 0) status.StartedAt = last_.StartedAt != 0 ? last_.StartedAt : unixSecondsNow();
  if (status.Seq == 0) status.Seq = last_.Seq;
  last_ = status;

  const fs::path temp = tempPathOf(statePath);
  if (!platform::writePrivateFile(temp, hudStatusJson(status))) return;
  // A failed rename leaves the previous state in place; the next write retries.
  (void)platform::renameReplacing(temp, statePath);
}

hudStatus hudSession::last() const {
  std::lock_guard lock(mu_);
  return last_;
}

void hudSession::adopt(std::unique_ptr<hudProcess> process, platform::outputFile log) {
  std::lock_guard lock(mu_);
  process_ = std::move(process);
  logFile_ = std::move(log);
}

void hudSession::startWatcher() {
  std::call_once(watchOnce_, [this] {
    std::lock_guard lock(mu_);
    if (!process_) return;
    // The signal lives as long as process_, which outlives this task.
    watcher_ = std::thread([this, &exited = process_->exited()] {
      // Waits without mu_, which killProcess needs in order to end the process.
      exited.wait();
      {
        std::lock_guard watcherLock(mu_);
        logFile_.close();
      }
      onExit();
    });
  });
}

void hudSession::onExit() {
  {
    // Released before state.mu is taken below, because a session's lock must not be held while
    // waiting for the overlay mutex.
    std::lock_guard lock(mu_);
    if (closing_) return;
  }
  bool printBanner = false;
  {
    hudState& state = owner_;
    std::lock_guard lock(state.mu);
    if (state.current.get() == this) {
      // Moving the pointer to ended keeps the session alive while its own watcher is still running
      // in it.
      state.ended.push_back(std::move(state.current));
      state.current.reset();
      state.announced = false;
      if (!state.bannerShown) {
        // Also keeps hudBegin from launching another overlay before hudClose.
        state.bannerShown = true;
        printBanner = true;
      }
    }
  }
  if (printBanner && hudEnabled()) printTerminalHUD();
}

void hudSession::markClosing() {
  std::lock_guard lock(mu_);
  closing_ = true;
}

void hudSession::killProcess() {
  std::lock_guard lock(mu_);
  if (process_) process_->kill();
  logFile_.close();
}

void hudSession::joinWatcher() {
  if (watcher_.joinable() && watcher_.get_id() != std::this_thread::get_id()) watcher_.join();
}

void hudSession::deleteProtocolFiles() const {
  for (const fs::path& path : {statePath, stopPath, readyPath, ackPath}) removeQuietly(path);
}

void hudSession::removeFiles() const {
  deleteProtocolFiles();
  removeQuietly(tempPathOf(statePath));
}

}  // namespace tolvo
