// The state shared across a turn: latched stop flags, the one stop check and
// its wording, per-turn switches and the images waiting for the next message.
#include "core/turn_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/stop.h"
#include "support/tool_bench.h"

namespace tolvo {
namespace {

TEST(TurnStateTest, StartsEmpty) {
  const turnState fresh;
  EXPECT_EQ(fresh.pendingStop(), stopCause::none);
  EXPECT_FALSE(fresh.approvalAsked());
  EXPECT_FALSE(fresh.approvalGranted());
  EXPECT_TRUE(fresh.pendingImages().empty());
}

TEST(TurnStateTest, StopFlagsLatchUntilTheirClearingPoint) {
  turnState state;
  state.setInterrupted();
  EXPECT_EQ(state.pendingStop(), stopCause::interrupt);
  EXPECT_EQ(state.pendingStop(), stopCause::interrupt) << "reading does not clear";
  EXPECT_FALSE(state.hudWasInterrupted()) << "Ctrl+C is not the overlay";
  state.clearInterrupted();
  EXPECT_FALSE(state.stopPending());

  state.setHudStopped();
  EXPECT_EQ(state.pendingStop(), stopCause::hud);
  state.setInterrupted();
  EXPECT_EQ(state.pendingStop(), stopCause::hud) << "the overlay's stop names the cause when both are set";
  state.clearInterrupted();
  EXPECT_TRUE(state.hudWasInterrupted()) << "the end of a turn leaves the overlay's flag to the overlay's close";
  state.clearHudStopped();
  EXPECT_FALSE(state.stopPending());

  state.setInterrupted();
  state.setHudStopped();
  state.clearStopFlags();  // before every prompt
  EXPECT_EQ(state.pendingStop(), stopCause::none);
}

TEST(TurnStateTest, ANewTurnForgetsTheLastOneButKeepsPendingImages) {
  turnState state;
  state.setInterrupted();
  state.setHudStopped();
  state.markApprovalAsked();
  state.setApprovalGranted(true);
  state.addPendingImage("data:image/jpeg;base64,AAAA");

  state.beginTurn();
  EXPECT_FALSE(state.stopPending());
  EXPECT_FALSE(state.approvalAsked()) << "the next desktop action asks again";
  EXPECT_FALSE(state.approvalGranted());
  EXPECT_EQ(state.pendingImages().size(), 1u) << "images wait for the next message";
}

TEST(TurnStateTest, TakingEmptiesThePendingImages) {
  turnState state;
  state.replacePendingImages({"first", "second"});
  EXPECT_EQ(state.takePendingImages(), (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(state.pendingImages().empty());
  EXPECT_TRUE(state.takePendingImages().empty());
}

TEST(TurnStateTest, AFlagSetByAnotherTaskIsSeen) {
  turnState state;
  std::atomic<bool> seen{false};
  std::thread watcher([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!state.stopPending() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    seen = state.stopPending();
  });
  state.setInterrupted();
  watcher.join();
  EXPECT_TRUE(seen.load());
}

TEST(StopCheck, AsksTheFlagsFirstThenLatchesTheOverlaysRequest) {
  test::ToolBench bench;
  EXPECT_FALSE(bench.stop.requested());

  bench.hud.stopPending = true;
  EXPECT_TRUE(bench.stop.requested()) << "a click on the banner is a stop";
  EXPECT_FALSE(bench.hud.stopPending) << "the overlay reports each click once";
  EXPECT_EQ(bench.stop.cause(), stopCause::hud) << "and the turn state keeps it";
  EXPECT_TRUE(bench.stop.requested());

  bench.turn.clearStopFlags();
  bench.turn.setInterrupted();
  bench.hud.stopPending = true;
  EXPECT_TRUE(bench.stop.requested());
  EXPECT_EQ(bench.stop.cause(), stopCause::interrupt);
  EXPECT_TRUE(bench.hud.stopPending) << "with a flag set the overlay is not polled";
}

TEST(StopCheck, OneWordingForEveryPlace) {
  EXPECT_EQ(stopWording(stopCause::interrupt), "stopped");
  EXPECT_EQ(stopWording(stopCause::none), "stopped");
  EXPECT_EQ(stopWording(stopCause::hud), "stopped from the Tolvo HUD");
  EXPECT_EQ(stopError().message, "stopped from the Tolvo HUD");
  EXPECT_EQ(&stopError(), &stopError());
}

}  // namespace
}  // namespace tolvo
