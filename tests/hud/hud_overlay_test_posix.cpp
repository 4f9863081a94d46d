// The overlay driven end to end against a stand-in overlay process (the fake
// powershell.exe on PATH) that speaks the real file protocol, with standard
// output a real terminal (or a file, where that is the point).
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "core/stop.h"
#include "core/turn_state.h"
#include "embedded/hud.h"
#include "hud/hud.h"
#include "hud/overlay_test_base.h"
#include "support/scoped_env.h"
#include "support/stdout_capture.h"
#include "support/temp_dir.h"
#include "terminal/palette.h"
#include "test_programs.h"

namespace tolvo {
namespace {
using test::waitUntil;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

using Env = std::map<std::string, std::optional<std::string>>;

constexpr std::string_view bannerHint = "Press Ctrl+C in this terminal to stop.";
constexpr std::string_view announcement = "Aurora HUD active \u00B7 click the banner to stop";

// Signal 0 delivers nothing and only asks whether the process exists. One that has exited but not
// been reaped still exists, so this also requires the reaping.
bool processGone(int pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// The "startedAt" value of a state text, so exact comparisons can include it.
std::string startedAtOf(const std::string& state) {
  // Relies on startedAt being the last member: the final 1 taken off the length is the closing
  // brace. In {"startedAt":17} the key is 12 characters at position 1, so 16 - 1 - 12 - 1 leaves
  // the 2 characters of 17.
  const std::string key = "\"startedAt\":";
  const auto at = state.find(key);
  // The "?" put into an expected text cannot match a real state, so a missing member shows up as a
  // failed comparison.
  if (at == std::string::npos || state.empty()) return "?";
  return state.substr(at + key.size(), state.size() - at - key.size() - 1);
}

class Overlay : public test::OverlayTestBase {
 protected:
  Overlay() { fs::create_symlink(FAKE_OVERLAY_BINARY, tools.path() / "powershell.exe"); }

  std::string pid() const { return std::to_string(::getpid()); }

  test::ScopedEnv env{overlayEnv(tools.str() + ":/usr/bin:/bin", "xterm-256color")};
  // A terminal is needed here, because the overlay is not wanted when standard output is something
  // else.
  test::StdoutCapture out{test::StdoutCapture::Target::Terminal};
};

TEST_F(Overlay, LaunchesOnTheFirstActionThenReportsEachAction) {
  overlay.hudBegin("Moving the pointer", "640, 360", 640, 360);

  // The overlay process first found the launch state, then the action.
  const std::string first = journal().substr(0, journal().find('\n'));
  // Taken from the launch state and expected again in both later states, so the value must stay
  // fixed for the whole life of the overlay.
  const std::string startedAt = startedAtOf(first);
  // The launch state has no detail, point or seq yet; numbering starts with the first action.
  EXPECT_EQ(first, R"(state {"active":true,"pid":)" + pid() + R"(,"action":"Starting","startedAt":)" + startedAt + "}");
  const std::string third =
      R"({"active":true,"pid":)" + pid() +
      R"(,"action":"Moving the pointer","detail":"640, 360","x":640,"y":360,"seq":1,"startedAt":)" + startedAt + "}";
  EXPECT_EQ(hudFile("state.json"), third);
  EXPECT_TRUE(noted("pulse 1"));

  // The point 0, 0 stands for no point: the state keeps 640, 360 from the action before, while seq
  // still goes up to 2.
  overlay.hudBegin("Typing", "12 characters", 0, 0);
  EXPECT_EQ(hudFile("state.json"),
            R"({"active":true,"pid":)" + pid() +
                R"(,"action":"Typing","detail":"12 characters","x":640,"y":360,"seq":2,"startedAt":)" + startedAt +
                "}");
  EXPECT_TRUE(noted("pulse 2"));

  // Announced once, on the terminal; no banner in its place.
  EXPECT_EQ(out.text(),
            "\n  \u258C Tolvo is using your computer. Tap to stop. \u2590\n    Aurora HUD active \u00B7 click "
            "the banner to stop\n");

  // The script on disk is the program's; the process got its directory and
  // the documented command line, and its output goes to the log.
  EXPECT_EQ(hudFile("hud.ps1"), std::string(embedded_hud));
  const std::string log = hudFile("hud.log");
  EXPECT_NE(log.find("fake overlay: -NoProfile -NonInteractive -Sta -ExecutionPolicy Bypass -File " +
                     (hudPath() / "hud.ps1").string() + "\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("TOLVO_HUD_DIR=" + hudPath().string() + "\n"), std::string::npos) << log;
}

TEST_F(Overlay, HidesAndShowsAroundACaptureWithAcknowledgements) {
  overlay.hudBegin("Reading the screen", "capturing the desktop", 0, 0);
  // Waiting for the first tick puts an "ack 0" in the journal before the hiding, so the
  // acknowledgements that follow come in a known order.
  ASSERT_TRUE(noted("ack 0"));  // its first tick
  const std::string startedAt = startedAtOf(hudFile("state.json"));

  EXPECT_TRUE(overlay.hudHideForCapture());
  // Read without polling: hiding must not return true before the overlay has acknowledged it, or a
  // capture could still show the overlay.
  EXPECT_EQ(hudFile("ack"), "1");
  // With no earlier point to keep, an action at 0, 0 leaves x and y out altogether.
  EXPECT_EQ(
      hudFile("state.json"),
      R"({"active":true,"pid":)" + pid() +
          R"(,"action":"Reading the screen","detail":"capturing the desktop","seq":1,"hidden":true,"startedAt":)" +
          startedAt + "}");

  overlay.hudShowAfterCapture();
  // Polled, unlike the hiding above, since nothing here requires showing to wait for its
  // acknowledgement.
  EXPECT_TRUE(waitUntil([&] { return hudFile("ack") == "0"; }));
  EXPECT_NE(hudFile("state.json").find(R"("seq":1,"hidden":false,)"), std::string::npos);
  const std::string notes = journal();
  const auto hidden = notes.find("ack 1\n");
  ASSERT_NE(hidden, std::string::npos);
  // Searched from the "ack 1" onwards, because the first tick has already left an "ack 0" earlier
  // in the journal.
  EXPECT_NE(notes.find("ack 0\n", hidden), std::string::npos);
  EXPECT_EQ(notes.find("pulse 2"), std::string::npos);  // hiding is no new action
}

// The calls answer differently on purpose: there is nobody to tell and no acknowledgement to come,
// yet hudHideForCapture() gives true, as a screen without an overlay is ready to be captured.
TEST_F(Overlay, WithoutAnOverlayCapturesNeedNoWaiting) {
  test::ScopedEnv off(Env{{"TOLVO_NO_HUD", "1"}});
  EXPECT_FALSE(overlay.hudSetHidden(true));
  EXPECT_FALSE(overlay.hudWaitAck(true, 5s));  // at once, not after 5 s
  EXPECT_TRUE(overlay.hudHideForCapture());
  overlay.hudShowAfterCapture();
  EXPECT_FALSE(overlay.hudStopRequested());
}

TEST_F(Overlay, ABannerClickStopsTheTurnOnce) {
  turnState turn;
  const stopCheck stop(turn);
  // Declared after the turn and the check, so the watch is destroyed first, while the turn it
  // reports to still exists.
  const hudBannerWatch banner(turn.stopSignal(), overlay);
  overlay.hudBegin("Clicking", "at 10, 20", 10, 20);
  ASSERT_TRUE(noted("ack 0"));
  forgetFakePid();
  // The pid is forgotten before the click, so a pid found later can only come from a relaunch.
  control.write("click", "");

  EXPECT_TRUE(waitUntil([&] { return stop.requested(); }));
  // False because the banner watch has already taken the click; the stop now lives in the turn's
  // signal.
  EXPECT_FALSE(overlay.hudStopRequested()) << "each click is reported once";
  EXPECT_EQ(stop.cause(), stopCause::hud) << "the turn's stop signal keeps it";
  EXPECT_FALSE(hudFileExists("stop"));

  // The overlay closed itself: the terminal banner takes its place, and the
  // next action of the turn does not bring the overlay back.
  EXPECT_TRUE(out.waitFor(bannerHint));
  overlay.hudBegin("Typing", "3 characters", 0, 0);
  EXPECT_EQ(control.read("pid"), "");

  overlay.hudClose();
  EXPECT_FALSE(overlay.hudStopRequested());
  // Still one: neither the refused relaunch nor the close prints the banner again.
  EXPECT_EQ(out.count(bannerHint), 1);
  expectProtocolFilesGone();
}

TEST_F(Overlay, CloseTurnsTheStateInactiveKillsTheProcessAndDeletesTheProtocolFiles) {
  test::ScopedEnv quick(Env{{"FAKE_OVERLAY_TICK_MS", "5"}});  // so the brief final state is seen
  overlay.hudBegin("Scrolling", "-3 pixels", 400, 300);
  // Hidden on purpose, so that the final state has a hidden member to carry over as well.
  ASSERT_TRUE(overlay.hudHideForCapture());
  const int overlayPid = fakePid();
  const std::string startedAt = startedAtOf(hudFile("state.json"));

  overlay.hudClose();
  // Checked at once, without polling: hudClose() may not return while the process is still there.
  EXPECT_TRUE(processGone(overlayPid));
  expectProtocolFilesGone();
  // The final state kept everything but "active".
  EXPECT_TRUE(
      journalHas(R"(state {"active":false,"pid":)" + pid() +
                 R"(,"action":"Scrolling","detail":"-3 pixels","x":400,"y":300,"seq":1,"hidden":true,"startedAt":)" +
                 startedAt + "}"))
      << journal();
  // An overlay that the program closes itself is no loss, so no terminal banner replaces it.
  EXPECT_EQ(out.count(bannerHint), 0);

  // The next turn starts afresh: a new process, numbering from 1.
  forgetFakePid();
  overlay.hudBegin("Typing", "1 characters", 0, 0);
  // The old pid was forgotten above, so this compares with one written by the new process.
  EXPECT_NE(fakePid(), overlayPid);
  EXPECT_NE(hudFile("state.json").find(R"("seq":1,)"), std::string::npos);
  EXPECT_EQ(out.count(announcement), 2);
}

TEST_F(Overlay, NeverReadyIsKilledAfterFourSecondsAndTheBannerShownOnce) {
  test::ScopedEnv mode(Env{{"FAKE_OVERLAY_MODE", "never-ready"}});
  const auto start = std::chrono::steady_clock::now();
  overlay.hudBegin("Moving the pointer", "1, 1", 1, 1);
  const auto waited = std::chrono::steady_clock::now() - start;
  // The lower bound leaves 100 ms of slack under the four seconds; the upper one is wide so that a
  // busy machine does not fail the case.
  EXPECT_GE(waited, 3900ms);
  EXPECT_LT(waited, 30s);

  EXPECT_TRUE(processGone(fakePid()));
  EXPECT_EQ(out.count(bannerHint), 1);
  // The announcement belongs to an overlay that became ready, so a launch that fails prints the
  // banner alone.
  EXPECT_EQ(out.count(announcement), 0);
  expectProtocolFilesGone();

  forgetFakePid();
  overlay.hudBegin("Typing", "2 characters", 0, 0);
  EXPECT_EQ(control.read("pid"), "");  // not tried again this turn
  EXPECT_EQ(out.count(bannerHint), 1);
}

TEST_F(Overlay, AnEarlyExitGivesTheBannerAndTheNextTurnTriesAgain) {
  test::ScopedEnv mode(Env{{"FAKE_OVERLAY_MODE", "exit-early"}});
  const auto start = std::chrono::steady_clock::now();
  overlay.hudBegin("Pressing a key", "Enter", 0, 0);
  // Below the four-second limit, so this passes only if the exit itself ends the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);  // no waiting for the ready time-out
  EXPECT_EQ(out.count(bannerHint), 1);
  EXPECT_NE(hudFile("hud.log").find("failing at start-up as asked"), std::string::npos);
  expectProtocolFilesGone();

  overlay.hudBegin("Pressing a key", "Tab", 0, 0);
  EXPECT_EQ(out.count(bannerHint), 1);
  // One line after two actions shows that the failed launch was not repeated within the turn.
  EXPECT_EQ(journal(), "exit early\n");

  // Closing ends the turn and with it the memory of the failed launch, so the next action launches
  // again and may show a second banner.
  overlay.hudClose();
  overlay.hudBegin("Pressing a key", "Tab", 0, 0);
  EXPECT_EQ(journal(), "exit early\nexit early\n");
  EXPECT_EQ(out.count(bannerHint), 2);
}

TEST_F(Overlay, KilledFromOutsideShowsTheBannerOnceAndIsNotRelaunchedThisTurn) {
  overlay.hudBegin("Dragging", "1,1 to 5,5", 5, 5);
  const int overlayPid = fakePid();
  forgetFakePid();
  ASSERT_EQ(::kill(overlayPid, SIGKILL), 0);

  // No action comes between the kill and this wait, so the loss has to be noticed in the
  // background, not at the next hudBegin().
  EXPECT_TRUE(out.waitFor(bannerHint));
  overlay.hudBegin("Typing", "4 characters", 0, 0);
  overlay.hudBegin("Typing", "5 characters", 0, 0);
  EXPECT_EQ(control.read("pid"), "");
  EXPECT_EQ(out.count(bannerHint), 1);
  // The two Typing actions did not touch the state file, which still holds the Dragging action as
  // number 1.
  EXPECT_NE(hudFile("state.json").find(R"("seq":1,)"), std::string::npos);  // nobody to tell

  overlay.hudClose();
  expectProtocolFilesGone();
  overlay.hudBegin("Typing", "6 characters", 0, 0);
  EXPECT_NE(fakePid(), overlayPid);
  EXPECT_EQ(out.count(announcement), 2);
  // The count stays at one because the new turn got a working overlay: a second announcement, but
  // no second banner.
  EXPECT_EQ(out.count(bannerHint), 1);
}

TEST_F(Overlay, WithoutPowerShellTheBannerIsShownOncePerTurn) {
  test::ScopedEnv noShell(Env{{"PATH", "/usr/bin:/bin"}});
  overlay.hudBegin("Typing", "1 characters", 0, 0);
  overlay.hudBegin("Typing", "2 characters", 0, 0);
  EXPECT_EQ(out.count(bannerHint), 1);
  EXPECT_FALSE(hudFileExists("state.json"));
  overlay.hudClose();
  overlay.hudBegin("Typing", "3 characters", 0, 0);
  // The banner is limited per turn, not per program run: two actions before the close gave one,
  // and the action after it gives the second.
  EXPECT_EQ(out.count(bannerHint), 2);
}

TEST_F(Overlay, TheBannerIsStyledWhileColourIsOn) {
  setColourEnabled(true);
  test::ScopedEnv noShell(Env{{"PATH", "/usr/bin:/bin"}});
  overlay.hudBegin("Typing", "1 characters", 0, 0);
  // The hint's indentation lies inside the dim sequence, so plain and styled output hold the same
  // characters once the escapes are removed.
  EXPECT_EQ(out.text(),
            "\n\033[38;2;216;251;80m\u258C\033[38;2;94;234;212m\u258C\033[38;2;124;108;246m\u258C "
            "\033[38;2;241;240;234mTolvo is using your computer.\033[0m \033[38;2;216;251;80mTap to stop.\033[0m "
            "\033[38;2;124;108;246m\u258C\033[38;2;94;234;212m\u258C\033[38;2;216;251;80m\u258C\033[0m\n"
            "\033[2m    Press Ctrl+C in this terminal to stop.\033[0m\n");
}

TEST_F(Overlay, TheAnnouncementIsStyledWhileColourIsOn) {
  setColourEnabled(true);
  overlay.hudBegin("Typing", "1 characters", 0, 0);
  // Styled differently from the banner: one bar in a single colour on each side instead of three,
  // and a closing bar of another shape.
  EXPECT_EQ(out.text(),
            "\n\033[38;2;216;251;80m  \u258C\033[0m \033[38;2;241;240;234mTolvo is using your computer.\033[0m "
            "\033[38;2;216;251;80mTap to stop.\033[0m \033[38;2;216;251;80m\u2590\033[0m\n"
            "\033[2m    Aurora HUD active \u00B7 click the banner to stop\033[0m\n");
}

// Each way of turning the overlay off: nothing launched, nothing written,
// nothing printed, yet the actions are counted.
TEST_F(Overlay, SwitchedOffItStaysAwayButTheActionsAreCounted) {
  const struct {
    const char* name;
    std::map<std::string, std::optional<std::string>> env;
    test::StdoutCapture::Target output;
  } cases[] = {
      {"TOLVO_NO_HUD=1", {{"TOLVO_NO_HUD", "1"}}, test::StdoutCapture::Target::Terminal},
      {"TERM=dumb", {{"TERM", "dumb"}}, test::StdoutCapture::Target::Terminal},
      {"output to a file", {}, test::StdoutCapture::Target::File},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      test::ScopedEnv off(c.env);
      // Replaces the fixture's terminal for this scope only; both it and the environment are
      // restored before the overlay is expected to launch below.
      test::StdoutCapture quiet(c.output);
      overlay.hudBegin("Moving the pointer", "1, 2", 1, 2);
      overlay.hudBegin("Typing", "2 characters", 0, 0);
      EXPECT_FALSE(fs::exists(home.path() / ".tolvo"));
      EXPECT_EQ(control.read("journal"), "");
      EXPECT_EQ(quiet.text(), "");
    }
    // Number 3 shows that the two silent actions were counted as 1 and 2. That it launches at all
    // shows that being switched off is not remembered as a failed launch.
    overlay.hudBegin("Typing", "3 characters", 0, 0);
    EXPECT_NE(hudFile("state.json").find(R"("seq":3,)"), std::string::npos) << hudFile("state.json");
    overlay.hudClose();
    // Removed after the close, when no overlay uses them any more. Otherwise the next case would
    // find this one's directory and journal and fail its checks for their absence.
    fs::remove_all(home.path() / ".tolvo");
    fs::remove(control.path() / "journal");
  }
}

TEST_F(Overlay, TolvoNoHudZeroLeavesItOn) {
  test::ScopedEnv on(Env{{"TOLVO_NO_HUD", "0"}});
  overlay.hudBegin("Typing", "1 characters", 0, 0);
  EXPECT_TRUE(hudFileExists("state.json"));
  EXPECT_EQ(out.count(announcement), 1);
}

TEST_F(Overlay, CloseWithoutAnOverlayOnlyResetsTheTurn) {
  {
    test::ScopedEnv off(Env{{"TOLVO_NO_HUD", "1"}});
    overlay.hudBegin("Typing", "1 characters", 0, 0);
    overlay.hudBegin("Typing", "2 characters", 0, 0);
  }
  overlay.hudClose();
  // Closing must not create the directory just to write a final state for an overlay that was
  // never there.
  EXPECT_FALSE(fs::exists(home.path() / ".tolvo"));
  overlay.hudBegin("Typing", "3 characters", 0, 0);
  // Without the close this would be number 3, as in the switched-off cases above.
  EXPECT_NE(hudFile("state.json").find(R"("seq":1,)"), std::string::npos);
}

}  // namespace
}  // namespace tolvo
