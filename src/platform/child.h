#pragma once
// A child process that runs beside the program instead of to completion (the
// overlay): started without a console window, its output sent to a file the
// caller keeps open, waited for on a task of the caller's choosing and killed
// on demand. Commands and scripts that run to completion use process.h.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "util/result.h"

namespace tolvo::platform {

// A file opened for a child's standard output and error: created or
// truncated, readable and writable by the owner only. A link, a pipe or a
// device in its place fails: nothing is followed, waited on or emptied but
// a regular file of that name. Move-only; closed by
// `close` or on destruction.
class outputFile {
 public:
  static Result<outputFile> create(const std::filesystem::path& path);

  outputFile() = default;
  outputFile(outputFile&& other) noexcept : handle_(std::exchange(other.handle_, invalidHandle)) {}
  outputFile& operator=(outputFile&& other) noexcept;
  outputFile(const outputFile&) = delete;
  outputFile& operator=(const outputFile&) = delete;
  ~outputFile() { close(); }

  // Closing a closed file does nothing.
  void close();
  bool isOpen() const { return handle_ != invalidHandle; }
  // The descriptor (POSIX) or HANDLE (Windows), for starting children.
  std::intptr_t nativeHandle() const { return handle_; }

 private:
  static constexpr std::intptr_t invalidHandle = -1;
  explicit outputFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = invalidHandle;
};

struct childRequest {
  std::filesystem::path program;  // a full path (see findOnSearchPath)
  std::vector<std::string> args;
  // Added to (or replacing in) the program's own environment, less
  // withheldVariable (process.h).
  std::vector<std::pair<std::string, std::string>> extraEnv;
  // Receives standard output and error; null: the null device. Standard
  // input is always the null device.
  const outputFile* output = nullptr;
  // Windows: no console window at all (CREATE_NO_WINDOW) and a hidden main
  // window, so a background helper never flashes on the desktop. No effect
  // elsewhere.
  bool hiddenWindow = false;
};

// One started child. `waitForExit` and `kill` may be called from different
// tasks at once: a kill never reaches another process that happens to get
// the same id after this one was reaped.
class childProcess {
 public:
  static Result<std::unique_ptr<childProcess>> start(const childRequest& request);

  childProcess(const childProcess&) = delete;
  childProcess& operator=(const childProcess&) = delete;
  // Kills and reaps a child that was never waited for.
  ~childProcess();

  int id() const { return id_; }
  // Blocks until the child ends; its exit code, or -1 when a signal ended
  // it. Call from one task only.
  int waitForExit();
  // Ends the child forcibly (POSIX: its whole process group); does nothing
  // once it has been reaped.
  void kill();

 private:
  childProcess(int id, std::intptr_t handle) : id_(id), handle_(handle) {}

  int id_;
  [[maybe_unused]] std::intptr_t handle_;  // Windows: the process HANDLE; unused elsewhere
  std::mutex mu_;                          // guards `reaped_` against a concurrent kill
  bool reaped_ = false;
  int exitCode_ = -1;
};

// This process's id.
int currentProcessId();

// The full path of `name` in the directories of PATH (on Windows, with each
// PATHEXT extension tried when `name` has none), or an error naming it.
Result<std::filesystem::path> findOnSearchPath(const std::string& name);

}  // namespace tolvo::platform
