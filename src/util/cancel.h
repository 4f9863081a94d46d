#pragma once
// Cancellation contexts: one task does the work, other tasks (Ctrl+C, the
// overlay's banner) may stop it, and say why. A context ends when it is
// cancelled, when an ancestor is cancelled, or when its deadline passes.
// Copies share the same context. Waiting code sleeps in waitFor() or, when
// it blocks elsewhere (a socket poll, a child process, a condition), registers
// a hook that wakes it; nothing needs to poll.
//
// cancel() takes a lock and runs hooks, so it must not be called from a
// signal handler; a handler wakes a task that calls cancel().
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tolvo {

class cancelHook;

// Why a context was cancelled. Ctrl+C and the overlay's stop banner name
// themselves, so that whoever reports a stop can word it by its cause; any
// other cancellation (the end of a turn, a caller giving up) has ended it.
// Later values outrank earlier ones: the overlay names a stop that Ctrl+C
// began too, since its banner is what the user last saw.
enum class stopCause { none, ended, interrupt, hud };

class cancelContext {
 public:
  using clock = std::chrono::steady_clock;

  // A context that ends only when cancelled.
  cancelContext();

  // A child that ends when this context ends or when cancelled itself.
  cancelContext child() const;
  // A child that also ends at `deadline` (the earlier of its own and its
  // ancestors' deadlines applies).
  cancelContext withDeadline(clock::time_point deadline) const;
  cancelContext withTimeout(clock::duration timeout) const;

  // Ends this context and its children, for `cause` (which they inherit).
  // Later calls only raise the cause, without waking anything again.
  void cancel(stopCause cause = stopCause::ended) const;

  // True once this context or an ancestor was cancelled (not by a deadline).
  bool cancelled() const;
  // Why: none until cancelled (a passed deadline is no cancellation).
  stopCause cause() const;
  // True once the deadline has passed.
  bool expired() const;
  // Cancelled or expired: the work should stop.
  bool done() const { return cancelled() || expired(); }

  // The deadline in force, if any.
  std::optional<clock::time_point> deadline() const;

  // Sleeps until the context is done or `timeout` has passed, whichever comes
  // first; returns done().
  bool waitFor(clock::duration timeout) const;

  // Runs `wake` once on cancellation, on the cancelling task (at once, on
  // this task, if the context is already cancelled). Deadlines do not run
  // hooks: whoever waits knows the deadline. Once the returned hook is
  // destroyed, `wake` is neither running nor will it run.
  [[nodiscard]] cancelHook onCancel(std::function<void()> wake) const;

  struct state;

 private:
  explicit cancelContext(std::shared_ptr<state> shared);
  std::shared_ptr<state> state_;
};

// A registered cancellation hook; unregisters when destroyed.
class cancelHook {
 public:
  cancelHook() = default;
  cancelHook(std::shared_ptr<cancelContext::state> owner, std::uint64_t id) : owner_(std::move(owner)), id_(id) {}
  cancelHook(cancelHook&& other) noexcept = default;
  cancelHook& operator=(cancelHook&& other) noexcept;
  cancelHook(const cancelHook&) = delete;
  cancelHook& operator=(const cancelHook&) = delete;
  ~cancelHook() { release(); }

 private:
  void release();
  std::shared_ptr<cancelContext::state> owner_;
  std::uint64_t id_ = 0;
};

}  // namespace tolvo
