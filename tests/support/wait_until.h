#pragma once
// Polls a condition that another task or process makes true, until it holds
// or the time runs out; says which.
#include <chrono>
#include <functional>
#include <thread>

namespace tolvo::test {

inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace tolvo::test
