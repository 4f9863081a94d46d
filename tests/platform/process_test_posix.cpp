#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/process.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace tolvo::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A time limit long enough for the shell to have started and written its
// first line on a busy machine, short enough to keep the tests quick.
constexpr auto timeLimit = 3s;

processRequest shell(const std::string& script) {
  processRequest request;
  request.program = "/bin/sh";
  request.args = {"-c", script};
  return request;
}

// Whether the process with this pid is gone (or only a zombie that nobody
// reaped yet, which holds no pipe and runs nothing).
bool processEnded(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  const auto afterName = line.rfind(')');
  return afterName != std::string::npos && line.size() > afterName + 2 && line[afterName + 2] == 'Z';
}

// A kill is delivered at once but takes effect a moment later.
bool processGone(const std::string& pidFileText) {
  const std::string pid = pidFileText.substr(0, pidFileText.find('\n'));
  return !pid.empty() && test::waitUntil([&] { return processEnded(pid); }, 30s);
}

TEST(RunProcess, CombinesBothStreamsInWriteOrder) {
  const processResult result = runProcess(shell("echo one; echo two >&2; echo three"));
  ASSERT_TRUE(result.started()) << result.startError;
  EXPECT_EQ(result.output, "one\ntwo\nthree\n");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(failureDescription(result), "");
}

TEST(RunProcess, ReportsExitStatusAndSignal) {
  const processResult failed = runProcess(shell("echo partial; exit 3"));
  EXPECT_EQ(failed.exitCode, 3);
  EXPECT_EQ(failed.output, "partial\n");
  EXPECT_EQ(failureDescription(failed), "exit status 3");

  const processResult killed = runProcess(shell("kill -TERM $$"));
  EXPECT_FALSE(killed.exitCode);
  EXPECT_EQ(killed.signal, SIGTERM);
  EXPECT_EQ(failureDescription(killed), "killed by signal " + std::to_string(SIGTERM));
  EXPECT_FALSE(killed.timedOut);
  EXPECT_FALSE(killed.stopped);
}

TEST(RunProcess, MissingProgramIsAStartError) {
  processRequest request;
  request.program = "tolvo-no-such-program";
  const processResult result = runProcess(request);
  EXPECT_FALSE(result.started());
  EXPECT_EQ(result.startError, "could not start tolvo-no-such-program: not found on the search path");
  EXPECT_EQ(failureDescription(result), result.startError);
  EXPECT_FALSE(result.exitCode);

  request.program = "/bin/sh";
  request.workingDir = "/nonexistent/tolvo";
  EXPECT_NE(runProcess(request).startError.find("working directory /nonexistent/tolvo"), std::string::npos);
}

TEST(RunProcess, FindsBareNamesOnTheSearchPath) {
  processRequest request;
  request.program = "sh";
  request.args = {"-c", "echo found"};
  EXPECT_EQ(runProcess(request).output, "found\n");
}

TEST(RunProcess, InputIsFedWholeThenClosed) {
  processRequest request = shell("cat");
  // Bigger than any pipe buffer, so feeding and reading must interleave.
  std::string input;
  for (int i = 0; input.size() < 3'000'000; ++i) input += "line " + std::to_string(i) + " ünïcode\n";
  request.input = input;
  const processResult result = runProcess(request);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(result.output == input) << "output of " << result.output.size() << " bytes differs";
}

TEST(RunProcess, WithoutInputTheChildReadsEndOfInput) {
  const processResult result = runProcess(shell("cat; echo after"));
  EXPECT_EQ(result.output, "after\n");
}

TEST(RunProcess, ChildIgnoringItsInputDoesNotHurtTheCaller) {
  processRequest request = shell("exec 0<&-; echo closed");
  request.input = std::string(4'000'000, 'x');
  const processResult result = runProcess(request);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, "closed\n");
}

TEST(RunProcess, ChildGetsDefaultSignalActions) {
  // The caller's ignored SIGPIPE must not reach the child: `yes` then dies
  // of it when `head` is done instead of looping on write errors.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  sigaction(SIGPIPE, &ignore, &previous);
  processRequest request = shell("yes | head -n 2");
  request.timeout = 20s;
  const processResult result = runProcess(request);
  sigaction(SIGPIPE, &previous, nullptr);
  EXPECT_EQ(result.output, "y\ny\n");
  EXPECT_FALSE(result.timedOut);
}

TEST(RunProcess, WorkingDirectoryAndExtraEnvironment) {
  test::TempDir dir;
  processRequest request = shell("pwd; echo \"$TOLVO_TEST_VALUE\"; echo \"${HOME:+home kept}\"");
  request.workingDir = dir.str();
  request.extraEnv = {{"TOLVO_TEST_VALUE", "a b=c"}};
  const processResult result = runProcess(request);
  EXPECT_EQ(result.output, std::filesystem::canonical(dir.path()).string() + "\na b=c\nhome kept\n");
}

TEST(RunProcess, StreamsOutputToTheCallback) {
  processRequest request = shell("printf abc; printf def >&2");
  std::string streamed;
  request.onOutput = [&](std::string_view piece) { streamed += piece; };
  const processResult result = runProcess(request);
  EXPECT_EQ(streamed, "abcdef");
  EXPECT_EQ(result.output, "");
}

TEST(RunProcess, TimeLimitKillsAndKeepsPartialOutput) {
  processRequest request = shell("echo before; sleep 30; echo after");
  request.timeout = timeLimit;
  const auto started = Clock::now();
  const processResult result = runProcess(request);
  EXPECT_LT(Clock::now() - started, 10s);
  EXPECT_TRUE(result.timedOut);
  EXPECT_FALSE(result.stopped);
  EXPECT_FALSE(result.exitCode);
  EXPECT_EQ(result.output, "before\n");
}

TEST(RunProcess, AStopFromAnotherThreadKillsTheChild) {
  test::TempDir dir;
  processRequest request = shell("echo running; touch started; sleep 30");
  request.workingDir = dir.str();
  // The stop comes once the child has written its line, however slowly it
  // started; nothing else would wake the runner before the 30 s are over.
  std::thread stopper([&] {
    test::waitUntil([&] { return std::filesystem::exists(dir.path() / "started"); }, 60s);
    request.stop.cancel(stopCause::interrupt);
  });
  const auto started = Clock::now();
  const processResult result = runProcess(request);
  stopper.join();
  EXPECT_LT(Clock::now() - started, 10s);
  EXPECT_TRUE(result.stopped);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.output, "running\n");
}

TEST(RunProcess, AStopThatCameBeforeTheStartEndsTheChildAtOnce) {
  processRequest request = shell("sleep 30");
  request.stop.cancel();
  const auto started = Clock::now();
  const processResult result = runProcess(request);
  EXPECT_LT(Clock::now() - started, 10s);
  EXPECT_TRUE(result.stopped);
  EXPECT_FALSE(result.exitCode);
}

TEST(RunProcess, KillTakesTheChildsOwnChildrenAlong) {
  test::TempDir dir;
  const std::string pidFile = (dir.path() / "pid").string();
  // The background sleep inherits the output pipe; without the group kill
  // the call would wait for it.
  processRequest request = shell("sleep 30 & echo $! > " + pidFile + "; sleep 30");
  request.timeout = timeLimit;
  const auto started = Clock::now();
  const processResult result = runProcess(request);
  EXPECT_LT(Clock::now() - started, 10s);
  EXPECT_TRUE(result.timedOut);
  EXPECT_TRUE(processGone(dir.read("pid")));
}

TEST(RunProcess, OutputHeldOpenByAnEscapedGrandchildIsDrainedForABoundedTime) {
  test::TempDir dir;
  const std::string pidFile = (dir.path() / "pid").string();
  // setsid moves the sleeper out of the child's group, so only the bounded
  // drain can end the call; the test ends the sleeper itself afterwards.
  processRequest request = shell("setsid sh -c 'echo $$ > " + pidFile + "; exec sleep 30' & echo started; sleep 30");
  request.timeout = timeLimit;
  const auto started = Clock::now();
  const processResult result = runProcess(request);
  EXPECT_LT(Clock::now() - started, 10s);
  EXPECT_TRUE(result.timedOut);
  EXPECT_EQ(result.output, "started\n");
  const std::string pid = dir.read("pid");
  if (!pid.empty()) ::kill(std::stoi(pid), SIGKILL);
}

TEST(RunProcess, ChildThatExitsLeavingABackgroundJobReturnsItsStatus) {
  test::TempDir dir;
  const std::string pidFile = (dir.path() / "pid").string();
  const processResult result = runProcess(shell("sleep 30 & echo $! > " + pidFile + "; echo done; exit 4"));
  EXPECT_EQ(result.exitCode, 4);
  EXPECT_EQ(result.output, "done\n");
  EXPECT_FALSE(result.timedOut);
  // Nothing the child started outlives the call.
  EXPECT_TRUE(processGone(dir.read("pid")));
}

}  // namespace
}  // namespace tolvo::platform
