#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/interrupt.h"
#include "support/wait_until.h"

namespace tolvo::platform {
namespace {
using namespace std::chrono_literals;

// Ctrl+C goes to every process on a console. Each case runs in a child
// process of its own (a death test) that leaves the shared console, if any,
// for a new one, so that the key press reaches that child alone.
void pressCtrlCOnAConsoleOfItsOwn() {
  FreeConsole();
  AllocConsole();
  SetConsoleCtrlHandler(nullptr, FALSE);  // Ctrl+C enabled, whatever the parent chose
  GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
}

TEST(InterruptGuardDeathTest, CatchesEveryCtrlCWhileAlive) {
  EXPECT_EXIT(
      {
        std::atomic<int> presses{0};
        interruptGuard guard([&] { ++presses; });
        pressCtrlCOnAConsoleOfItsOwn();
        if (!test::waitUntil([&] { return presses.load() == 1; })) std::_Exit(10);
        GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
        if (!test::waitUntil([&] { return presses.load() == 2; })) std::_Exit(11);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Windows ends a process on Ctrl+C with STATUS_CONTROL_C_EXIT; Wine's default
// handler ends it with status 0. Either way it must not live on to exit 42.
bool endedByCtrlC(int status) { return status == static_cast<int>(STATUS_CONTROL_C_EXIT) || status == 0; }

TEST(InterruptGuardDeathTest, CtrlCAfterTheGuardEndsTheProgram) {
  EXPECT_EXIT(
      {
        {
          interruptGuard guard([] {});
        }
        pressCtrlCOnAConsoleOfItsOwn();
        std::this_thread::sleep_for(5s);
        std::_Exit(42);
      },
      endedByCtrlC, "");
}

}  // namespace
}  // namespace tolvo::platform
