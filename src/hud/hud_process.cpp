/*
 * Passes a child's exit code from one waiting thread to any number of readers, who can wait with
 * or without a limit.
 */
#include "hud/hud_process.h"

namespace tolvo {

void exitSignal::put(int code) {
  {
    std::lock_guard lock(mu_);
    // The first code stands; later calls change nothing and wake nobody.
    if (code_) return;
    code_ = code;
  }
  given_.notify_all();
}

std::optional<int> exitSignal::waitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // The condition is tested before sleeping, so a code given earlier returns at once.
  given_.wait_for(lock, timeout, [this] { return code_.has_value(); });
  return code_;
}

int exitSignal::wait() {
  std::unique_lock lock(mu_);
  given_.wait(lock, [this] { return code_.has_value(); });
  return *code_;
}

hudProcess::hudProcess(std::unique_ptr<platform::childProcess> child)
    : child_(std::move(child)), waiter_([this] { exited_.put(child_->waitForExit()); }) {}

hudProcess::~hudProcess() {
  // Without the kill, the join would last until the process ended by itself.
  child_->kill();
  waiter_.join();
}

}  // namespace tolvo
