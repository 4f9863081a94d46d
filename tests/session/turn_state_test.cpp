// The state shared across a turn: latched stop flags, per-turn switches and
// the images waiting for the next message.
#include "session/turn_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tolvo {
namespace {

// The state is one object for the whole process, so it is cleaned on both sides of a test. The
// pending images need their own clear because resetTurnState keeps them.
class TurnStateTest : public ::testing::Test {
 protected:
  void SetUp() override { clean(); }
  void TearDown() override { clean(); }
  static void clean() {
    resetTurnState();
    turnState().pendingImages.clear();
  }
};

TEST_F(TurnStateTest, StartsEmpty) {
  // A separate local object, so the defaults are checked apart from anything done to the shared
  // one.
  const TurnState fresh;
  EXPECT_EQ(fresh.interrupted.load(), 0);
  EXPECT_EQ(fresh.hudStopped.load(), 0);
  EXPECT_FALSE(fresh.approvalAsked);
  EXPECT_FALSE(fresh.approvalGranted);
  EXPECT_FALSE(fresh.lastScreenshot.has_value());
  EXPECT_TRUE(fresh.pendingImages.empty());
  EXPECT_EQ(&turnState(), &turnState()) << "one instance per process";
}

TEST_F(TurnStateTest, StopFlagsLatchUntilTheirClearingPoint) {
  EXPECT_FALSE(stopPending());
  setInterruptFlag();
  EXPECT_TRUE(stopPending());
  EXPECT_TRUE(stopPending()) << "reading does not clear";
  EXPECT_FALSE(hudWasInterrupted()) << "Ctrl+C is not the overlay";
  clearInterruptFlag();
  EXPECT_FALSE(stopPending());

  setHudStopFlag();
  EXPECT_TRUE(stopPending());
  EXPECT_TRUE(hudWasInterrupted());
  // Clears the Ctrl+C flag alone, so the overlay's flag set above must survive it. Only
  // clearHudStopFlag or clearStopFlags removes that one here.
  clearInterruptFlag();
  EXPECT_TRUE(hudWasInterrupted()) << "the end of a turn leaves the overlay's flag to the overlay's close";
  clearHudStopFlag();
  EXPECT_FALSE(stopPending());

  setInterruptFlag();
  setHudStopFlag();
  clearStopFlags();  // before every prompt
  EXPECT_FALSE(stopPending());
  EXPECT_FALSE(hudWasInterrupted());
}

TEST_F(TurnStateTest, ANewTurnForgetsTheLastOneButKeepsPendingImages) {
  // A reference to the shared state, so the checks after the reset see its effect directly.
  TurnState& state = turnState();
  setInterruptFlag();
  setHudStopFlag();
  state.approvalAsked = true;
  state.approvalGranted = true;
  imageAttachment shot;
  shot.Width = 800;
  state.lastScreenshot = shot;
  state.pendingImages = {"data:image/jpeg;base64,AAAA"};

  resetTurnState();
  EXPECT_FALSE(stopPending());
  EXPECT_FALSE(state.approvalAsked) << "the next desktop action asks again";
  EXPECT_FALSE(state.approvalGranted);
  EXPECT_FALSE(state.lastScreenshot.has_value()) << "a screenshot never reaches a later turn";
  EXPECT_EQ(state.pendingImages.size(), 1u) << "images wait for the next message";
}

TEST_F(TurnStateTest, TakingPendingImagesEmptiesTheList) {
  turnState().pendingImages = {"first", "second"};
  EXPECT_EQ(takePendingImages(), (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(turnState().pendingImages.empty());
  // A second take finds nothing, so an image can't be sent with two messages.
  EXPECT_TRUE(takePendingImages().empty());
}

TEST_F(TurnStateTest, TheStopErrorIsOneValue) {
  EXPECT_EQ(stopError().message, "stopped from the Tolvo HUD");
  // Compares addresses: repeated calls return the same object, not equal copies.
  EXPECT_EQ(&stopError(), &stopError());
}

TEST_F(TurnStateTest, AFlagSetByAnotherTaskIsSeen) {
  std::atomic<bool> seen{false};
  std::thread watcher([&] {
    // Bounds the wait, so a flag that never becomes visible fails the test instead of hanging the
    // join.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!stopPending() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    // Reads the flag once more after the loop, since the loop also ends at the deadline; a timeout
    // thus normally leaves `seen` false.
    seen = stopPending();
  });
  setInterruptFlag();
  watcher.join();
  EXPECT_TRUE(seen.load());
}

}  // namespace
}  // namespace tolvo
