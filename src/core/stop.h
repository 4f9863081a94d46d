#pragma once
// The one stop check of the program and the one wording of a stop. A stop is
// the turn's stop signal (turnState) being cancelled: Ctrl+C cancels it from
// the turn's interrupt handler, a click on the overlay's banner from the
// banner watch below. Everything that waits or runs during a turn (the
// request in flight, commands, scripts, desktop waits, questions at the
// console) is woken by that signal, so a stop reaches all of them alike and
// at once.
#include <chrono>
#include <string>
#include <thread>

#include "core/hud_port.h"
#include "core/turn_state.h"
#include "util/cancel.h"
#include "util/result.h"

namespace tolvo {

class stopCheck {
 public:
  explicit stopCheck(const turnState& state) : state_(state) {}

  // Whether a stop is pending.
  bool requested() const { return state_.stopPending(); }
  // Which stop is pending.
  stopCause cause() const { return state_.pendingStop(); }
  // The signal to wait on or to hook a wake-up to: a copy of the current
  // turn's, so it stays valid while the wait lasts.
  cancelContext signal() const { return state_.stopSignal(); }
  // Sleeps for `length` unless a stop comes first; false when one did.
  bool pause(std::chrono::milliseconds length) const { return !signal().waitFor(length); }

 private:
  const turnState& state_;
};

// The overlay's banner is a file: nothing can wake a wait on it. While a
// watch lives it reads the banner every 100 ms and, once it was clicked,
// stops `signal` with the overlay as the cause. It ends with the signal or
// when destroyed.
class hudBannerWatch {
 public:
  static constexpr std::chrono::milliseconds period{100};

  hudBannerWatch(const cancelContext& signal, hudPort& hud);
  ~hudBannerWatch();
  hudBannerWatch(const hudBannerWatch&) = delete;
  hudBannerWatch& operator=(const hudBannerWatch&) = delete;

 private:
  cancelContext life_;  // ends with the signal, or alone when the watch goes
  std::thread task_;
};

// "stopped" or "stopped from the Tolvo HUD"; each place dresses it as its
// line needs ("  stopped.", "[stopped]", "Stopped.").
std::string stopWording(stopCause cause);

// The error that waiting reads and waits return when a stop cuts them short,
// worded by its cause.
Error stopError(stopCause cause);

}  // namespace tolvo
