#pragma once
// The running overlay process with the task that waits for it to end.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/child.h"

namespace tolvo {

// The exit code of a process: given once, readable by any number of waiters.
class exitSignal {
 public:
  void put(int code);
  // The code, or none when `timeout` passes before it is given.
  std::optional<int> waitFor(std::chrono::milliseconds timeout);
  int wait();

 private:
  std::mutex mu_;
  std::condition_variable given_;
  std::optional<int> code_;
};

// Owns the overlay's child process and a waiter task that gives its exit
// code to `exited`. Destruction kills the process and joins the waiter.
class hudProcess {
 public:
  explicit hudProcess(std::unique_ptr<platform::childProcess> child);
  ~hudProcess();
  hudProcess(const hudProcess&) = delete;
  hudProcess& operator=(const hudProcess&) = delete;

  exitSignal& exited() { return exited_; }
  // Forcible; does nothing once the process has ended.
  void kill() { child_->kill(); }
  int id() const { return child_->id(); }

 private:
  std::unique_ptr<platform::childProcess> child_;
  exitSignal exited_;
  std::thread waiter_;
};

}  // namespace tolvo
