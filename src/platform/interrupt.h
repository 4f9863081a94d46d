#pragma once
// Ctrl+C (and Ctrl+Break) caught only for a scope, such as one turn of the
// agent. Outside such a scope the console's default applies: the program
// ends.
#include <functional>
#include <memory>

namespace tolvo::platform {

class interruptGuard {
 public:
  // While the guard lives, every Ctrl+C calls `onInterrupt` on a task of its
  // own (never inside a signal handler), and does not end the program.
  explicit interruptGuard(std::function<void()> onInterrupt);
  // Restores the previous handling; no callback runs after this returns.
  ~interruptGuard();
  interruptGuard(const interruptGuard&) = delete;
  interruptGuard& operator=(const interruptGuard&) = delete;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace tolvo::platform
