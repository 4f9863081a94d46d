#pragma once
// Ctrl+C (and Ctrl+Break) caught only for a scope, such as one turn of the
// agent. Outside such a scope the console's default applies: the program
// ends. Guards nest: the innermost one that catches a signal gets it, and
// when it ends the one around it catches again.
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

// What asks a program without a console of its own to end.
enum class endRequest {
  interrupt,  // Ctrl+C: SIGINT, or the Windows console's Ctrl+C
  terminate,  // SIGTERM (a CI job's time limit, `kill`); Ctrl+Break on Windows
};

// Both requests caught for a scope, such as a whole run without a terminal,
// so that the program can end it in order. An interruptGuard inside it takes
// Ctrl+C for its own scope.
class terminationGuard {
 public:
  // While the guard lives, each request calls `onRequest` on a task of its
  // own and does not end the program.
  explicit terminationGuard(std::function<void(endRequest)> onRequest);
  // Restores the previous handling; no callback runs after this returns.
  ~terminationGuard();
  terminationGuard(const terminationGuard&) = delete;
  terminationGuard& operator=(const terminationGuard&) = delete;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace tolvo::platform
