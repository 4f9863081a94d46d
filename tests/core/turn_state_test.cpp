// The state shared across a turn: the stop signal with its cause, the one
// stop check, the banner watch and the wording, per-turn switches and the
// images waiting for the next message.
#include "core/turn_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/stop.h"
#include "support/tool_bench.h"
#include "support/wait_until.h"

namespace tolvo {
namespace {
using namespace std::chrono_literals;

TEST(TurnStateTest, StartsEmpty) {
  const turnState fresh;
  EXPECT_EQ(fresh.pendingStop(), stopCause::none);
  EXPECT_FALSE(fresh.approvalAsked());
  EXPECT_FALSE(fresh.approvalGranted());
  EXPECT_TRUE(fresh.pendingImages().empty());
}

// The causes are ranked, not last come first served: hud replaces interrupt, while an interrupt
// after hud changes nothing.
TEST(TurnStateTest, TheStopSignalLatchesItsCauseUntilReplaced) {
  turnState state;
  state.stop(stopCause::interrupt);
  EXPECT_EQ(state.pendingStop(), stopCause::interrupt);
  EXPECT_EQ(state.pendingStop(), stopCause::interrupt) << "reading does not clear";
  EXPECT_TRUE(state.stopSignal().cancelled()) << "the signal is the stop";
  state.stop(stopCause::hud);
  EXPECT_EQ(state.pendingStop(), stopCause::hud) << "the overlay's stop names the cause when both came";
  state.stop(stopCause::interrupt);
  EXPECT_EQ(state.pendingStop(), stopCause::hud) << "a later Ctrl+C does not rename it";

  // Held across clearStop() to show that clearing swaps in a fresh signal. Resetting the old one
  // in place would lose the stop for work that still holds it.
  const cancelContext old = state.stopSignal();
  state.clearStop();  // the end of a turn, and before every prompt
  EXPECT_EQ(state.pendingStop(), stopCause::none);
  EXPECT_FALSE(state.stopSignal().cancelled());
  EXPECT_TRUE(old.cancelled()) << "whoever still holds the old signal sees it stopped";
}

// Both causes are raised first, so beginTurn() has to clear the higher-ranked stop as well as the
// two approval flags.
TEST(TurnStateTest, ANewTurnForgetsTheLastOneButKeepsPendingImages) {
  turnState state;
  state.stop(stopCause::interrupt);
  state.stop(stopCause::hud);
  state.markApprovalAsked();
  state.setApprovalGranted(true);
  state.addPendingImage("data:image/jpeg;base64,AAAA");

  state.beginTurn();
  EXPECT_FALSE(state.stopPending());
  EXPECT_FALSE(state.approvalAsked()) << "the next desktop action asks again";
  EXPECT_FALSE(state.approvalGranted());
  EXPECT_EQ(state.pendingImages().size(), 1u) << "images wait for the next message";
}

// Taking hands back the images in the order they were put in, and a second take gives an empty
// list instead of the same images again.
TEST(TurnStateTest, TakingEmptiesThePendingImages) {
  turnState state;
  state.replacePendingImages({"first", "second"});
  EXPECT_EQ(state.takePendingImages(), (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(state.pendingImages().empty());
  EXPECT_TRUE(state.takePendingImages().empty());
}

TEST(TurnStateTest, AStopFromAnotherTaskIsSeen) {
  turnState state;
  std::atomic<bool> seen{false};
  std::thread watcher([&] {
    // The deadline turns a stop that is not seen into a failed expectation; without it the loop
    // would spin on and join() would hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!state.stopPending() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    seen = state.stopPending();
  });
  state.stop(stopCause::interrupt);
  watcher.join();
  EXPECT_TRUE(seen.load());
}

// pause() tells its two endings apart by its result: true when the time ran out, false when a stop
// cut it short.
TEST(StopCheck, FollowsTheCurrentTurnsSignal) {
  test::ToolBench bench;
  EXPECT_FALSE(bench.stop.requested());
  EXPECT_TRUE(bench.stop.pause(1ms)) << "a pause without a stop runs out";

  // Kept from the first turn to check at the end that the next turn's hud stop does not change its
  // cause.
  const cancelContext first = bench.stop.signal();
  bench.turn.stop(stopCause::interrupt);
  EXPECT_TRUE(bench.stop.requested());
  EXPECT_EQ(bench.stop.cause(), stopCause::interrupt);
  EXPECT_FALSE(bench.stop.pause(1h)) << "returns at once";

  bench.turn.beginTurn();
  EXPECT_FALSE(bench.stop.requested()) << "the next turn has a signal of its own";
  // The stop may land before the pause begins or during it; both orders must give false, so the
  // thread needs no further synchronising.
  std::thread stopper([&] { bench.turn.stop(stopCause::hud); });
  EXPECT_FALSE(bench.stop.pause(1h)) << "woken by the stop, not by the hour";
  stopper.join();
  EXPECT_EQ(bench.stop.cause(), stopCause::hud);
  EXPECT_EQ(first.cause(), stopCause::interrupt);
}

// Each watch is bound to the signal that is current when it is built, which is why clearStop()
// comes before the second and the third.
TEST(HudBannerWatch, TurnsAClickIntoAStopFromTheOverlayOnce) {
  test::ToolBench bench;
  {
    const hudBannerWatch banner(bench.turn.stopSignal(), bench.hud);
    bench.hud.stopPending = true;
    EXPECT_TRUE(test::waitUntil([&] { return bench.stop.requested(); }));
    EXPECT_EQ(bench.stop.cause(), stopCause::hud);
    EXPECT_FALSE(bench.hud.stopPending) << "the overlay reports each click once";
  }

  bench.turn.clearStop();
  {
    const hudBannerWatch banner(bench.turn.stopSignal(), bench.hud);
    bench.turn.stop(stopCause::interrupt);
    // The watch ends with the signal, so a later click is left to the overlay.
    std::this_thread::sleep_for(3 * hudBannerWatch::period);
    // Set while the watch is still in scope, so it is the stopped signal that must keep it from
    // reading the flag, not its destructor.
    bench.hud.stopPending = true;
  }
  EXPECT_EQ(bench.stop.cause(), stopCause::interrupt);
  EXPECT_TRUE(bench.hud.stopPending) << "nobody read the banner after the stop";

  bench.turn.clearStop();
  // The click left over from the block above has to be withdrawn, or the third watch could report
  // it as a stop.
  bench.hud.stopPending = false;
  { const hudBannerWatch banner(bench.turn.stopSignal(), bench.hud); }
  EXPECT_FALSE(bench.stop.requested()) << "a watch that ends without a click stops nothing";
}

// Only hud has a wording of its own; the other causes checked here, none included, share the plain
// word.
TEST(StopCheck, OneWordingForEveryPlace) {
  EXPECT_EQ(stopWording(stopCause::interrupt), "stopped");
  EXPECT_EQ(stopWording(stopCause::ended), "stopped");
  EXPECT_EQ(stopWording(stopCause::none), "stopped");
  EXPECT_EQ(stopWording(stopCause::hud), "stopped from the Tolvo HUD");
  EXPECT_EQ(stopError(stopCause::hud).message, "stopped from the Tolvo HUD");
  EXPECT_EQ(stopError(stopCause::interrupt).message, "stopped") << "the error follows the cause";
}

}  // namespace
}  // namespace tolvo
