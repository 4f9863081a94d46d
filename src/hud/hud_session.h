#pragma once
// One live overlay: its process, its log and the protocol files it shares
// with the program in the overlay directory.
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "hud/hud_process.h"
#include "hud/hud_status.h"
#include "platform/child.h"

namespace tolvo {

struct hudState;

class hudSession {
 public:
  // The session of the overlay directory `dir`, for the overlay whose state
  // is `owner` (which outlives it); no process yet.
  hudSession(const std::filesystem::path& dir, hudState& owner);
  // Kills a process still running and waits for the session's tasks.
  ~hudSession();
  hudSession(const hudSession&) = delete;
  hudSession& operator=(const hudSession&) = delete;

  const std::filesystem::path statePath;  // state.json
  const std::filesystem::path stopPath;   // stop
  const std::filesystem::path readyPath;  // ready
  const std::filesystem::path ackPath;    // ack
  const std::filesystem::path logPath;    // hud.log

  // Completes `status` from the last state (a zero PID is this process;
  // empty action or detail, x and y both zero, absent hidden, zero seq and
  // zero start time are taken from the last state; a start time still zero
  // is now), remembers it as the last state and replaces the state file with
  // it through state.json.tmp and a rename, so the overlay reads either the
  // previous or the new state whole. Write failures are ignored.
  void write(hudStatus status);
  hudStatus last() const;

  // Takes over a launched overlay that became ready, with its log.
  void adopt(std::unique_ptr<hudProcess> process, platform::outputFile log);

  // Once: starts the task that waits for the process to end, closes the log
  // and calls onExit.
  void startWatcher();
  // The process ended. Unless the program is closing the overlay itself, it
  // is no longer the current overlay, and the terminal banner is printed in
  // its place once per turn.
  void onExit();

  // Marks the shutdown as the program's own, so onExit leaves things alone.
  void markClosing();
  // Kills the process, whether or not it has ended, and closes the log.
  void killProcess();
  // Waits for the exit watcher; the process must have been killed or ended.
  void joinWatcher();

  // Deletes state, stop, ready and ack; errors are ignored.
  void deleteProtocolFiles() const;
  // Also the state file's ".tmp" companion (a launch that gives up).
  void removeFiles() const;

 private:
  hudState& owner_;
  mutable std::mutex mu_;  // guards last_, closing_, process_, logFile_; serialises writes
  hudStatus last_;
  bool closing_ = false;
  std::unique_ptr<hudProcess> process_;
  platform::outputFile logFile_;
  std::once_flag watchOnce_;
  std::thread watcher_;
};

}  // namespace tolvo
