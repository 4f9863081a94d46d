#include "util/cancel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace tolvo {

struct cancelContext::state {
  std::mutex mutex;
  std::condition_variable changed;
  std::atomic<bool> cancelled{false};
  std::atomic<stopCause> cause{stopCause::none};
  std::optional<clock::time_point> deadline;
  std::map<std::uint64_t, std::function<void()>> hooks;
  std::uint64_t nextHook = 1;
  // The hook cancel() is running outside the lock, so that unregistering it
  // from another task can wait for it to finish.
  std::uint64_t runningHook = 0;
  std::thread::id runningOn;
  // A child's link to its parent, released first when the child goes.
  cancelHook parentLink;

  // Registers `wake`; returns 0 (and keeps nothing) when already cancelled.
  std::uint64_t addHook(std::function<void()>& wake) {
    std::lock_guard lock(mutex);
    if (cancelled.load()) return 0;
    const std::uint64_t id = nextHook++;
    hooks.emplace(id, std::move(wake));
    return id;
  }

  void removeHook(std::uint64_t id) {
    std::unique_lock lock(mutex);
    if (hooks.erase(id) > 0) return;
    // A hook may unregister itself while it runs (a child dropped by its own
    // cancellation); waiting for it there would never end.
    if (runningHook == id && runningOn != std::this_thread::get_id()) {
      changed.wait(lock, [&] { return runningHook != id; });
    }
  }

  void cancel(stopCause why) {
    std::unique_lock lock(mutex);
    if (why > cause.load()) cause.store(why);
    if (cancelled.exchange(true)) return;
    changed.notify_all();
    while (!hooks.empty()) {
      auto node = hooks.extract(hooks.begin());
      runningHook = node.key();
      runningOn = std::this_thread::get_id();
      lock.unlock();
      node.mapped()();
      node = {};
      lock.lock();
      runningHook = 0;
      changed.notify_all();
    }
  }
};

cancelContext::cancelContext() : state_(std::make_shared<state>()) {}

cancelContext::cancelContext(std::shared_ptr<state> shared) : state_(std::move(shared)) {}

cancelContext cancelContext::child() const {
  auto child = std::make_shared<state>();
  child->deadline = state_->deadline;
  // The hook lives in the parent and runs only from its cancel(), so the
  // parent is there to ask for the cause.
  std::function<void()> cancelChild = [weak = std::weak_ptr<state>(child), parent = state_.get()] {
    if (auto alive = weak.lock()) alive->cancel(parent->cause.load());
  };
  if (const std::uint64_t id = state_->addHook(cancelChild)) {
    child->parentLink = cancelHook(state_, id);
  } else {
    child->cause = state_->cause.load();
    child->cancelled = true;
  }
  return cancelContext(std::move(child));
}

cancelContext cancelContext::withDeadline(clock::time_point deadline) const {
  cancelContext made = child();
  made.state_->deadline = made.state_->deadline ? std::min(*made.state_->deadline, deadline) : deadline;
  return made;
}

cancelContext cancelContext::withTimeout(clock::duration timeout) const { return withDeadline(clock::now() + timeout); }

void cancelContext::cancel(stopCause cause) const { state_->cancel(cause); }

bool cancelContext::cancelled() const { return state_->cancelled.load(); }

stopCause cancelContext::cause() const { return state_->cancelled.load() ? state_->cause.load() : stopCause::none; }

bool cancelContext::expired() const { return state_->deadline && clock::now() >= *state_->deadline; }

std::optional<cancelContext::clock::time_point> cancelContext::deadline() const { return state_->deadline; }

bool cancelContext::waitFor(clock::duration timeout) const {
  constexpr clock::duration longest = std::chrono::hours(24 * 365);  // keeps the time arithmetic in range
  auto until = clock::now() + std::min(timeout, longest);
  if (state_->deadline && *state_->deadline < until) until = *state_->deadline;
  std::unique_lock lock(state_->mutex);
  state_->changed.wait_until(lock, until, [&] { return state_->cancelled.load(); });
  return done();
}

cancelHook cancelContext::onCancel(std::function<void()> wake) const {
  if (const std::uint64_t id = state_->addHook(wake)) return cancelHook(state_, id);
  wake();
  return {};
}

cancelHook& cancelHook::operator=(cancelHook&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = std::move(other.owner_);
    id_ = other.id_;
  }
  return *this;
}

void cancelHook::release() {
  if (owner_) owner_->removeHook(id_);
  owner_.reset();
}

}  // namespace tolvo
