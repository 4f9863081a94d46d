#include <windows.h>

#include <mutex>
#include <utility>

#include "platform/interrupt.h"

namespace tolvo::platform {

// The console calls the handlers on a thread of its own, the one registered
// last first, so the callbacks can run there directly and an inner guard
// answers before an outer one.
struct interruptGuard::State {
  std::function<void()> onInterrupt;
  State* outer = nullptr;  // the guard around this one, answering again after it
};

struct terminationGuard::State {
  std::function<void(endRequest)> onRequest;
  State* outer = nullptr;
};

namespace {
std::mutex guardMutex;
interruptGuard::State* activeInterrupt = nullptr;
terminationGuard::State* activeTermination = nullptr;

BOOL WINAPI onConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  std::lock_guard lock(guardMutex);
  if (activeInterrupt) activeInterrupt->onInterrupt();
  return TRUE;  // absorbed: the program goes on
}

BOOL WINAPI onConsoleEnd(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  std::lock_guard lock(guardMutex);
  if (activeTermination)
    activeTermination->onRequest(event == CTRL_C_EVENT ? endRequest::interrupt : endRequest::terminate);
  return TRUE;
}
}  // namespace

interruptGuard::interruptGuard(std::function<void()> onInterrupt) : state_(std::make_unique<State>()) {
  state_->onInterrupt = std::move(onInterrupt);
  {
    std::lock_guard lock(guardMutex);
    state_->outer = std::exchange(activeInterrupt, state_.get());
  }
  SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

interruptGuard::~interruptGuard() {
  SetConsoleCtrlHandler(onConsoleControl, FALSE);
  std::lock_guard lock(guardMutex);
  activeInterrupt = state_->outer;
}

terminationGuard::terminationGuard(std::function<void(endRequest)> onRequest) : state_(std::make_unique<State>()) {
  state_->onRequest = std::move(onRequest);
  {
    std::lock_guard lock(guardMutex);
    state_->outer = std::exchange(activeTermination, state_.get());
  }
  SetConsoleCtrlHandler(onConsoleEnd, TRUE);
}

terminationGuard::~terminationGuard() {
  SetConsoleCtrlHandler(onConsoleEnd, FALSE);
  std::lock_guard lock(guardMutex);
  activeTermination = state_->outer;
}

}  // namespace tolvo::platform
