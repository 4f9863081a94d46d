/*
 * Sends real signals to the test process and checks who receives them: a guard's callback while
 * that guard is alive, the system's default action once it is gone. Callbacks count into atomics
 * and each raise is followed by a bounded wait, so a callback may run after raise returns. Cases
 * meant to end the process run in a child process.
 */
#include "platform/interrupt.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/wait_until.h"

namespace tolvo::platform {
namespace {
using namespace std::chrono_literals;

TEST(InterruptGuard, CatchesEveryCtrlCWhileAliveAndRestoresTheDefault) {
  struct sigaction before {};
  sigaction(SIGINT, nullptr, &before);
  std::atomic<int> presses{0};
  {
    interruptGuard guard([&] { ++presses; });
    raise(SIGINT);
    // The first press must be counted before the second is raised, because pending signals of the
    // same number can merge into one.
    ASSERT_TRUE(test::waitUntil([&] { return presses.load() == 1; }));
    raise(SIGINT);  // a second press in the same scope does not end the program
    ASSERT_TRUE(test::waitUntil([&] { return presses.load() == 2; }));
  }
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  // The handler in force before the guard must be back, whatever the test runner had installed.
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(InterruptGuard, CtrlCOutsideAGuardEndsTheProgram) {
  // Reaching exit(0) fails the case: the sleep leaves time for the signal to kill the child, and a
  // normal exit does not satisfy KilledBySignal.
  EXPECT_EXIT(
      {
        {
          interruptGuard guard([] {});
        }
        raise(SIGINT);
        std::this_thread::sleep_for(1s);
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGINT), "");
}

TEST(TerminationGuard, TellsCtrlCFromARequestToTerminate) {
  std::atomic<int> interrupts{0}, terminations{0};
  // The conditional yields one of the two counters by reference, so the increment lands on the
  // counter chosen.
  terminationGuard guard([&](endRequest request) { ++(request == endRequest::terminate ? terminations : interrupts); });
  raise(SIGTERM);
  ASSERT_TRUE(test::waitUntil([&] { return terminations.load() == 1; }));
  raise(SIGINT);
  ASSERT_TRUE(test::waitUntil([&] { return interrupts.load() == 1; }));
  EXPECT_EQ(terminations.load(), 1);
}

TEST(TerminationGuard, AnInterruptGuardInsideTakesCtrlCForItsScopeOnly) {
  std::atomic<int> outerInterrupts{0}, outerTerminations{0}, innerPresses{0};
  terminationGuard outer(
      [&](endRequest request) { ++(request == endRequest::terminate ? outerTerminations : outerInterrupts); });
  {
    interruptGuard inner([&] { ++innerPresses; });
    raise(SIGINT);
    ASSERT_TRUE(test::waitUntil([&] { return innerPresses.load() == 1; }));
    raise(SIGTERM);  // not the inner guard's: the outer one still gets it
    ASSERT_TRUE(test::waitUntil([&] { return outerTerminations.load() == 1; }));
  }
  // With the inner guard destroyed, the same signal reaches the outer callback, and the inner
  // count stays at 1.
  raise(SIGINT);
  ASSERT_TRUE(test::waitUntil([&] { return outerInterrupts.load() == 1; }));
  EXPECT_EQ(innerPresses.load(), 1);
}

TEST(TerminationGuard, ARequestToTerminateAfterItEndsTheProgram) {
  EXPECT_EXIT(
      {
        {
          terminationGuard guard([](endRequest) {});
        }
        raise(SIGTERM);
        std::this_thread::sleep_for(1s);
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
}  // namespace tolvo::platform
