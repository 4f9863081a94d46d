/*
 * Checks that a guard runs its callback for each SIGINT raised while it is in scope and puts the
 * earlier signal action back when it ends, first in this process and then in a death-test child.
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
    // Polling allows for a callback that lands after raise returns; the count must reach 1 before
    // the next press.
    ASSERT_TRUE(test::waitUntil([&] { return presses.load() == 1; }));
    raise(SIGINT);  // a second press in the same scope does not end the program
    ASSERT_TRUE(test::waitUntil([&] { return presses.load() == 2; }));
  }
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(InterruptGuard, CtrlCOutsideAGuardEndsTheProgram) {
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

}  // namespace
}  // namespace tolvo::platform
