#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "core/turn_state.h"
#include "platform/interrupt.h"
#include "support/scoped_working_dir.h"
#include "support/temp_dir.h"
#include "support/tool_bench.h"
#include "support/wait_until.h"
#include "util/json_value.h"
#include "workspace/command_tool.h"

namespace tolvo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The command tool through the real `cmd /C`: its lines end in CR LF, of
// which the tool drops only the final line feeds.
class CommandToolWindows : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::ScopedWorkingDir inside{dir.path()};

  test::ToolBench bench;

  toolResult run(const std::string& command, std::int64_t timeout = 0) {
    std::string json = R"({"command":)" + json::toJson(json::Value::makeString(command));
    if (timeout > 0) json += R"(,"timeout":)" + std::to_string(timeout);
    return runCommandTool(test::args(json + "}"), bench.context(false, std::filesystem::current_path()));
  }

  std::size_t filesHere() const {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++count;
    return count;
  }
};

TEST_F(CommandToolWindows, ResultForms) {
  const struct {
    std::string command;
    bool ok;
    std::string text;
  } cases[] = {
      {"echo hello", true, "hello\r"},
      {"rem nothing", true, "(no output)"},
      {"echo out&echo err>&2", true, "out\r\nerr\r"},
      {"exit 1", false, "\n[exit] exit status 1"},
      {"echo partial&exit 3", false, "partial\r\n[exit] exit status 3"},
      {"cd", true, dir.str() + "\r"},
  };
  for (const auto& c : cases) {
    const toolResult result = run(c.command);
    EXPECT_EQ(result.ok, c.ok) << c.command;
    EXPECT_EQ(result.text, c.text) << c.command;
  }
}

// The interpreter below starts a second one that writes a new file about
// every second while it lives: after the time limit none may appear.
TEST_F(CommandToolWindows, TimeLimitEndsTheCommandAndWhatItStarted) {
  dir.write("ticker.cmd",
            "@echo off\r\n"
            "echo ticking\r\n"
            "for /L %%i in (1,1,60) do (\r\n"
            "  echo %%i> tick%%i.txt\r\n"
            "  ping -n 2 127.0.0.1 > nul\r\n"
            ")\r\n");
  // Long enough for cmd to start and write its first line on a busy
  // machine under Wine.
  const auto started = Clock::now();
  const toolResult result = run("cmd /c ticker.cmd", 8);
  EXPECT_LT(Clock::now() - started, 30s);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.text, "ticking\r\n[stopped after 8s]");

  const std::size_t files = filesHere();
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(filesHere(), files) << "a process of the command kept running";
}

TEST_F(CommandToolWindows, CtrlCDuringPingStopsItPromptly) {
  std::thread stopper([this] {
    std::this_thread::sleep_for(500ms);
    bench.turn.stop(stopCause::interrupt);
  });
  const auto started = Clock::now();
  const toolResult result = run("ping -n 30 127.0.0.1");
  stopper.join();
  EXPECT_LT(Clock::now() - started, 10s);
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.text.ends_with("\n[stopped]")) << result.text;
}

// A real Ctrl+C on the console while cmd runs ping. The command runs in a
// process group of its own, so the key reaches the program alone, which
// stops the command: the result is the stop note, never cmd's own death by
// Ctrl+C. In a child process with a console of its own (a death test), so
// that the key reaches nothing else.
TEST(CommandToolWindowsDeathTest, ARealCtrlCStopsTheCommandAndSaysSo) {
  EXPECT_EXIT(
      {
        FreeConsole();
        AllocConsole();
        SetConsoleCtrlHandler(nullptr, FALSE);  // Ctrl+C enabled, whatever the parent chose
        test::TempDir dir;
        test::ToolBench bench;
        const cancelContext signal = bench.turn.stopSignal();
        const platform::interruptGuard guard([signal] { signal.cancel(stopCause::interrupt); });
        const std::filesystem::path marker = dir.path() / "started";
        std::thread presser([&] {
          test::waitUntil([&] { return std::filesystem::exists(marker); }, 60s);
          GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
        });
        const toolResult result =
            runCommandTool(test::args(R"({"command":"echo started> started & ping -n 30 127.0.0.1"})"),
                           bench.context(false, dir.path()));
        presser.join();
        std::fprintf(stderr, "result: %s\n", result.text.c_str());
        std::_Exit(!result.ok && result.text.ends_with("\n[stopped]") ? 0 : 10);
      },
      ::testing::ExitedWithCode(0), "result: ");
}

}  // namespace
}  // namespace tolvo
