#include <windows.h>

#include <mutex>

#include "platform/interrupt.h"

namespace tolvo::platform {

// The console calls the handler on a thread of its own, so the callback can
// run there directly.
struct interruptGuard::State {
  std::function<void()> onInterrupt;
};

namespace {
std::mutex guardMutex;
interruptGuard::State* active = nullptr;

BOOL WINAPI onConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  std::lock_guard lock(guardMutex);
  if (active) active->onInterrupt();
  return TRUE;  // absorbed: the program goes on
}
}  // namespace

interruptGuard::interruptGuard(std::function<void()> onInterrupt) : state_(std::make_unique<State>()) {
  state_->onInterrupt = std::move(onInterrupt);
  {
    std::lock_guard lock(guardMutex);
    active = state_.get();
  }
  SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

interruptGuard::~interruptGuard() {
  SetConsoleCtrlHandler(onConsoleControl, FALSE);
  std::lock_guard lock(guardMutex);
  active = nullptr;
}

}  // namespace tolvo::platform
