/*
 * Runs real cmd command lines through runProcess and compares output, exit status and error text
 * with what Windows programs produce. The later cases end a child early, by time limit or by a
 * stop from a second thread, and measure the elapsed time to show that the call did not wait for
 * the child to finish by itself.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace tolvo::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

processRequest cmd(const std::string& line) {
  processRequest request;
  request.program = "cmd";
  request.args = {"/C", line};
  return request;
}

std::size_t filesIn(const std::filesystem::path& dir) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++count;
  return count;
}

TEST(RunProcessWindows, CombinesBothStreamsOfCmdInWriteOrder) {
  // No blank stands before & or >, because echo would print it and the expected lines would
  // differ.
  const processResult result = runProcess(cmd("echo one&echo two>&2&echo three"));
  ASSERT_TRUE(result.started()) << result.startError;
  EXPECT_EQ(result.output, "one\r\ntwo\r\nthree\r\n");
  EXPECT_EQ(result.exitCode, 0);
}

TEST(RunProcessWindows, ReportsTheExitStatus) {
  const processResult result = runProcess(cmd("echo partial&exit 3"));
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.output, "partial\r\n");
  EXPECT_EQ(failureDescription(result), "exit status 3");
}

TEST(RunProcessWindows, MissingProgramIsAStartError) {
  processRequest request;
  request.program = "tolvo-no-such-program";
  const processResult result = runProcess(request);
  EXPECT_EQ(result.startError, "could not start tolvo-no-such-program: not found on the search path");
  EXPECT_FALSE(result.exitCode);
}

TEST(RunProcessWindows, StandardInputIsTheNullDeviceOrTheGivenText) {
  const test::TempDir dir;
  // At end of input, set /p leaves the variable undefined, and a batch file expands that to
  // nothing, hence "got " with its blank. Typed after cmd /C, an undefined %line% would stay as
  // literal text.
  dir.write("readline.cmd", "@echo off\r\nset /p line=\r\necho got %line%\r\n");
  processRequest request = cmd("readline.cmd");
  request.workingDir = dir.str();
  EXPECT_EQ(runProcess(request).output, "got \r\n");

  request.input = "hello there\r\n";
  EXPECT_EQ(runProcess(request).output, "got hello there\r\n");
}

TEST(RunProcessWindows, ExtraEnvironmentAndWorkingDirectoryReachTheChild) {
  const test::TempDir dir;
  processRequest request = cmd("echo %TOLVO_PROBE%&cd");
  request.extraEnv = {{"TOLVO_PROBE", "a b"}};
  request.workingDir = dir.str();
  const processResult result = runProcess(request);
  EXPECT_EQ(result.output, "a b\r\n" + dir.str() + "\r\n");
}

// The time limit kills the interpreter and everything it started: the inner
// interpreter below writes a new file about every second while it lives.
TEST(RunProcessWindows, TimeLimitKillsTheCommandAndItsChildrenPromptly) {
  const test::TempDir dir;
  // Two pings are about a second apart, which makes ping the pause between ticks. Its output goes
  // to nul so that only "started" reaches the result.
  dir.write("ticker.cmd",
            "@echo off\r\n"
            "echo started\r\n"
            "for /L %%i in (1,1,60) do (\r\n"
            "  echo %%i> tick%%i.txt\r\n"
            "  ping -n 2 127.0.0.1 > nul\r\n"
            ")\r\n");
  processRequest request = cmd("cmd /c ticker.cmd");
  request.workingDir = dir.str();
  // Long enough for cmd to start and write its first line on a busy
  // machine under Wine.
  request.timeout = 8s;
  const auto started = Clock::now();
  const processResult result = runProcess(request);
  // The loop would need about 60 s, so finishing within 30 s cannot be its natural end.
  EXPECT_LT(Clock::now() - started, 30s);
  EXPECT_TRUE(result.timedOut);
  EXPECT_FALSE(result.exitCode);
  EXPECT_EQ(result.output, "started\r\n");

  const std::size_t files = filesIn(dir.path());
  // Three seconds cover about three ticks: with 8 files at the first count, a surviving ticker
  // would bring the second to about 10 or 11.
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(filesIn(dir.path()), files) << "a child of the command kept running";
}

TEST(RunProcessWindows, AStopKillsPingPromptly) {
  processRequest request = cmd("ping -n 30 127.0.0.1");
  // The thread holds request by reference, so it must be joined before request goes out of scope.
  std::thread stopper([&] {
    std::this_thread::sleep_for(500ms);
    request.stop.cancel(stopCause::interrupt);
  });
  const auto started = Clock::now();
  const processResult result = runProcess(request);
  stopper.join();
  EXPECT_LT(Clock::now() - started, 10s);
  EXPECT_TRUE(result.stopped);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(failureDescription(result), "stopped");
}

}  // namespace
}  // namespace tolvo::platform
