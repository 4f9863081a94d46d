// Cancellation contexts across tasks: cancel, deadlines, children, hooks.
#include "util/cancel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tolvo {
namespace {

using namespace std::chrono_literals;
using clock = cancelContext::clock;

// Cancellation travels down to children, never up to the root. The child reports cancelled but not
// expired, because its own hour hasn't passed.
TEST(CancelContext, CancelEndsTheContextAndItsChildrenButNotItsParent) {
  cancelContext root;
  const cancelContext parent = root.withTimeout(1h);
  const cancelContext child = parent.withTimeout(1h);
  EXPECT_FALSE(parent.done());
  parent.cancel();
  EXPECT_TRUE(parent.cancelled());
  EXPECT_TRUE(child.cancelled());
  EXPECT_FALSE(child.expired());
  EXPECT_FALSE(root.done());
  EXPECT_TRUE(parent.waitFor(1h));  // returns at once

  // A child of an ended context must start out ended, or work begun late would miss the cancel.
  const cancelContext late = parent.withTimeout(1h);  // made after the cancel
  EXPECT_TRUE(late.cancelled());
}

TEST(CancelContext, DeadlineIsTheEarlierOfOwnAndInherited) {
  cancelContext root;
  EXPECT_FALSE(root.deadline());
  const cancelContext soon = root.withTimeout(50ms);
  // Asking for an hour can't outlast the parent's 50 ms, so both share one deadline.
  const cancelContext later = soon.withTimeout(1h);
  ASSERT_TRUE(later.deadline());
  EXPECT_EQ(*later.deadline(), *soon.deadline());

  const auto start = clock::now();
  EXPECT_TRUE(later.waitFor(10s));
  // The wait should end after about 50 ms; the wide margin keeps slow machines from failing the
  // test.
  EXPECT_LT(clock::now() - start, 5s);
  EXPECT_TRUE(later.expired());
  EXPECT_FALSE(later.cancelled());
  EXPECT_FALSE(root.done());
}

TEST(CancelContext, WaitReturnsWhenAnotherTaskCancels) {
  cancelContext context;
  EXPECT_FALSE(context.waitFor(10ms));
  std::thread canceller([&] {
    std::this_thread::sleep_for(50ms);
    context.cancel();
  });
  const auto start = clock::now();
  EXPECT_TRUE(context.waitFor(30s));
  EXPECT_LT(clock::now() - start, 10s);
  canceller.join();
}

TEST(CancelContext, HooksRunOnceOnCancelAndNotAfterRemoval) {
  cancelContext context;
  std::atomic<int> kept{0}, removed{0};
  cancelHook keptHook = context.onCancel([&] { ++kept; });
  {
    // Leaving the block destroys this hook, which removes it before the cancel.
    cancelHook gone = context.onCancel([&] { ++removed; });
  }
  // Joining first makes sure the hooks have run; the second cancel must not run them again.
  std::thread([&] { context.cancel(); }).join();
  context.cancel();
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(removed, 0);

  int immediate = 0;
  cancelHook already = context.onCancel([&] { ++immediate; });
  EXPECT_EQ(immediate, 1);  // already cancelled: runs at once, here
}

TEST(CancelContext, RemovingAHookWaitsUntilItHasFinished) {
  cancelContext context;
  std::atomic<bool> started{false}, finished{false};
  // Held by pointer so that the test can destroy the hook while its callback is still running.
  auto hook = std::make_unique<cancelHook>(context.onCancel([&] {
    started = true;
    std::this_thread::sleep_for(200ms);
    finished = true;
  }));
  std::thread canceller([&] { context.cancel(); });
  while (!started) std::this_thread::yield();
  // Must block until the callback ends; otherwise finished would still be false, and a callback
  // could use locals that its owner has already destroyed.
  hook.reset();  // the hook is running on the other task
  EXPECT_TRUE(finished);
  canceller.join();
}

TEST(CancelContext, ParentCancelRunsTheHooksOfItsChildren) {
  cancelContext parent;
  int wakes = 0;
  {
    const cancelContext child = parent.withTimeout(1h);
    cancelHook hook = child.onCancel([&] { ++wakes; });
    // The hook runs within this call on the same thread, so a plain int is enough.
    parent.cancel();
    EXPECT_EQ(wakes, 1);
  }
}

}  // namespace
}  // namespace tolvo
