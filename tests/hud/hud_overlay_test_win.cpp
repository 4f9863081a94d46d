// The overlay launched for real on Windows: the Windows build of the stand-in
// overlay, placed on PATH as powershell.exe, speaks the file protocol while
// the program starts, watches and ends it through the Windows process layer.
// Standard output is the NUL device for each case, a character device as a
// console is, so the overlay counts as wanted; what is printed there is
// checked by the terminal tests of the POSIX build.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/stop.h"
#include "core/turn_state.h"
#include "embedded/hud.h"
#include "hud/hud.h"
#include "hud/overlay_test_base.h"
#include "support/scoped_env.h"
#include "terminal/palette.h"
#include "test_programs.h"
#include "util/paths.h"

namespace tolvo {
namespace {
using test::waitUntil;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

using Env = std::map<std::string, std::optional<std::string>>;

bool processRunning(int pid) {
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!process) return false;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

// Standard output of the process pointed at NUL for one scope.
class StdoutToNul {
 public:
  StdoutToNul()
      : saved_(GetStdHandle(STD_OUTPUT_HANDLE)),
        nul_(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr)) {
    SetStdHandle(STD_OUTPUT_HANDLE, nul_);
  }
  ~StdoutToNul() {
    SetStdHandle(STD_OUTPUT_HANDLE, saved_);
    CloseHandle(nul_);
  }
  StdoutToNul(const StdoutToNul&) = delete;
  StdoutToNul& operator=(const StdoutToNul&) = delete;

 private:
  HANDLE saved_;
  HANDLE nul_;
};

class OverlayOnWindows : public test::OverlayTestBase {
 protected:
  OverlayOnWindows() { fs::copy_file(FAKE_OVERLAY_BINARY, tools.path() / "powershell.exe"); }

  test::ScopedEnv env{overlayEnv(tools.str() + ";" + platform::getEnv("PATH"), std::nullopt)};
  StdoutToNul console;
};

TEST_F(OverlayOnWindows, LaunchesHiddenWithTheScriptAndFollowsEachAction) {
  // The stand-in writes its log through the C run-time in text mode.
  const char* const logLineEnd = "\r\n";
  overlay.hudBegin("Moving the pointer", "640, 360", 640, 360);
  const int overlayPid = fakePid();
  EXPECT_TRUE(processRunning(overlayPid));
  EXPECT_NE(hudFile("state.json").find(R"("action":"Moving the pointer","detail":"640, 360","x":640,"y":360,"seq":1,)"),
            std::string::npos)
      << hudFile("state.json");
  EXPECT_TRUE(noted("pulse 1"));

  overlay.hudBegin("Typing", "12 characters", 0, 0);
  EXPECT_TRUE(noted("pulse 2"));

  EXPECT_EQ(hudFile("hud.ps1"), std::string(embedded_hud));
  const std::string log = hudFile("hud.log");
  EXPECT_NE(log.find("fake overlay: -NoProfile -NonInteractive -Sta -ExecutionPolicy Bypass -File " +
                     utf8FromPath(hudPath() / "hud.ps1") + logLineEnd),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("TOLVO_HUD_DIR=" + utf8FromPath(hudPath()) + logLineEnd), std::string::npos) << log;

  overlay.hudClose();
  EXPECT_TRUE(waitUntil([&] { return !processRunning(overlayPid); }));
  expectProtocolFilesGone();
}

TEST_F(OverlayOnWindows, CaptureHidingIsAcknowledged) {
  overlay.hudBegin("Reading the screen", "capturing the desktop", 0, 0);
  ASSERT_TRUE(noted("ack 0"));
  EXPECT_TRUE(overlay.hudHideForCapture());
  EXPECT_EQ(hudFile("ack"), "1");
  overlay.hudShowAfterCapture();
  EXPECT_TRUE(waitUntil([&] { return hudFile("ack") == "0"; }));
}

TEST_F(OverlayOnWindows, ABannerClickStopsTheTurnOnce) {
  turnState turn;
  const stopCheck stop(turn);
  const hudBannerWatch banner(turn.stopSignal(), overlay);
  overlay.hudBegin("Clicking", "at 10, 20", 10, 20);
  ASSERT_TRUE(noted("ack 0"));
  const int overlayPid = fakePid();
  control.write("click", "");

  EXPECT_TRUE(waitUntil([&] { return stop.requested(); }));
  EXPECT_FALSE(overlay.hudStopRequested()) << "each click is reported once";
  EXPECT_EQ(stop.cause(), stopCause::hud);
  EXPECT_TRUE(waitUntil([&] { return !processRunning(overlayPid); }));

  overlay.hudClose();
  EXPECT_FALSE(overlay.hudStopRequested());
  expectProtocolFilesGone();
}

TEST_F(OverlayOnWindows, AnOverlayKilledFromOutsideIsNotRelaunchedThisTurn) {
  overlay.hudBegin("Dragging", "1,1 to 5,5", 5, 5);
  const int overlayPid = fakePid();
  forgetFakePid();
  const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(overlayPid));
  ASSERT_NE(process, nullptr);
  ASSERT_TRUE(TerminateProcess(process, 9));
  CloseHandle(process);

  // Once the program has noticed, there is no overlay left to tell.
  EXPECT_TRUE(waitUntil([this] { return !overlay.hudSetHidden(false); }));
  overlay.hudBegin("Typing", "4 characters", 0, 0);
  EXPECT_EQ(control.read("pid"), "");

  overlay.hudClose();
  overlay.hudBegin("Typing", "5 characters", 0, 0);
  EXPECT_NE(fakePid(), overlayPid);
}

TEST_F(OverlayOnWindows, WithoutPowerShellOnPathTheTurnGoesOnWithoutAnOverlay) {
  {
    test::ScopedEnv noShell(Env{{"PATH", platform::getEnv("SystemRoot")}});
    overlay.hudBegin("Typing", "1 characters", 0, 0);
    EXPECT_FALSE(hudFileExists("state.json"));
  }
  overlay.hudBegin("Typing", "2 characters", 0, 0);  // not tried again this turn
  EXPECT_EQ(control.read("journal"), "");

  overlay.hudClose();
  overlay.hudBegin("Typing", "3 characters", 0, 0);
  EXPECT_TRUE(processRunning(fakePid()));
}

}  // namespace
}  // namespace tolvo
