/*
 * Runs real shell commands through runCommandTool() and checks the success flag and the text that
 * comes back. Each test gets a temporary directory as its working directory and a ToolBench, which
 * supplies the turn, the HUD and the answer to the approval question. The tests cover output and
 * exit status, time limits, stops from another thread, cutting of long output, and approval before
 * a command runs.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/turn_state.h"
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

using test::args;

// `extra` is placed before the closing brace as it stands, so it must be empty or begin with a
// comma. The command is encoded as a JSON string, which lets it contain quotes and backslashes.
toolArgs commandArgs(const std::string& command, const std::string& extra = "") {
  return args(R"({"command":)" + json::toJson(json::Value::makeString(command)) + extra + "}");
}

class CommandTool : public ::testing::Test {
 protected:
  test::TempDir dir;
  // Declared after `dir` because it is built from dir.path(), and members are constructed in the
  // order of declaration.
  test::ScopedWorkingDir inside{dir.path()};
  test::ToolBench bench;

  toolResult run(const std::string& command, const std::string& extra = "") {
    return runCommandTool(commandArgs(command, extra), bench.quiet());
  }
};

// Line feeds at the end of the output are dropped, but a carriage return and leading line feeds
// stay. The exit note brings its own line feed, so it begins with one even when the command
// printed nothing.
TEST_F(CommandTool, ResultForms) {
  const struct {
    std::string command;
    bool ok;
    std::string text;
  } cases[] = {
      {"true", true, "(no output)"},
      {"echo hello", true, "hello"},
      {"echo out; echo err >&2", true, "out\nerr"},
      {"printf 'a\\r\\n\\n\\n'", true, "a\r"},
      {"printf '\\n\\nx\\n'", true, "\n\nx"},
      {"exit 1", false, "\n[exit] exit status 1"},
      {"echo partial; exit 3", false, "partial\n[exit] exit status 3"},
      {"cat", true, "(no output)"},  // standard input is empty
      {"pwd", true, std::filesystem::canonical(std::filesystem::current_path()).string()},
  };
  for (const auto& c : cases) {
    const toolResult result = run(c.command);
    EXPECT_EQ(result.ok, c.ok) << c.command;
    EXPECT_EQ(result.text, c.text) << c.command;
  }
}

TEST_F(CommandTool, TimeLimitFromTheArguments) {
  // Zero, negative and null timeouts fall back to 120 seconds, and 601 is lowered to 600. A number
  // in a string is accepted, and 2.5 loses its fraction.
  const struct {
    std::string extra;
    std::chrono::seconds limit;
  } cases[] = {
      {"", 120s},
      {R"(,"timeout":0)", 120s},
      {R"(,"timeout":-4)", 120s},
      {R"(,"timeout":601)", 600s},
      {R"(,"timeout":600)", 600s},
      {R"(,"timeout":"30")", 30s},
      {R"(,"timeout":2.5)", 2s},
      {R"(,"timeout":null)", 120s},
  };
  for (const auto& c : cases) EXPECT_EQ(commandTimeLimit(commandArgs("x", c.extra)), c.limit) << c.extra;
}

TEST_F(CommandTool, TimeLimitStopsTheCommandKeepingItsOutput) {
  const auto started = Clock::now();
  const toolResult result = run("echo partial; sleep 30", R"(,"timeout":1)");
  // The bound is loose for slow machines, yet well below the 30 seconds of the sleep.
  EXPECT_LT(Clock::now() - started, 15s);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.text, "partial\n[stopped after 1s]");
}

TEST_F(CommandTool, BackgroundChildHoldingTheOutputDoesNotKeepItWaiting) {
  // One sleeper stays in the command's process group, one leaves it (and is
  // ended by the test afterwards); neither may hold the tool up.
  const auto started = Clock::now();
  const toolResult result =
      run("setsid sh -c 'echo $$ > escaped.pid; exec sleep 60' & sleep 60 & echo begun; sleep 60", R"(,"timeout":1)");
  EXPECT_LT(Clock::now() - started, 15s);
  EXPECT_EQ(result.text, "begun\n[stopped after 1s]");
  const std::string pid = dir.read("escaped.pid");
  // Having left the process group, this sleeper would otherwise live on for up to a minute after
  // the test.
  if (!pid.empty()) ::kill(std::stoi(pid), SIGKILL);
}

TEST_F(CommandTool, EveryKindOfStopEndsALongCommand) {
  const struct {
    void (*stop)(test::ToolBench&);
    std::string note;
  } cases[] = {
      {[](test::ToolBench& b) { b.turn.stop(stopCause::interrupt); }, "\n[stopped]"},
      {[](test::ToolBench& b) { b.turn.stop(stopCause::hud); }, "\n[stopped from the Tolvo HUD]"},
      {[](test::ToolBench& b) { b.hud.stopPending = true; }, "\n[stopped from the Tolvo HUD]"},
  };
  const std::filesystem::path marker = dir.path() / "started";
  for (const auto& c : cases) {
    // A stop left over from the previous round would end the next command at once.
    bench.turn.clearStop();
    // The third case sets a flag on the HUD instead of stopping the turn. The watch is built from
    // the stop signal and the HUD, and it lives until the round ends.
    const hudBannerWatch banner(bench.turn.stopSignal(), bench.hud);
    // An old marker would let the stopper act before the new command had printed its line.
    std::filesystem::remove(marker);
    // The stop comes once the command has written its line, however slowly
    // it started.
    std::thread stopper([&] {
      test::waitUntil([&] { return std::filesystem::exists(marker); }, 60s);
      c.stop(bench);
    });
    const auto started = Clock::now();
    // The echo comes before the touch, so the output is already written when the marker appears.
    const toolResult result = run("echo working; touch '" + marker.string() + "'; sleep 30");
    // The thread refers to locals of this round, so it must end before they go.
    stopper.join();
    EXPECT_LT(Clock::now() - started, 10s);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, "working" + c.note);
  }
}

TEST_F(CommandTool, OutputIsCutAtTheBudget) {
  // The budget is 20000 bytes: output of exactly that size is returned whole, and one byte more
  // adds the note.
  const toolResult fits = run("head -c 20000 /dev/zero | tr '\\0' y");
  EXPECT_EQ(fits.text, std::string(20000, 'y'));

  const toolResult over = run("head -c 20001 /dev/zero | tr '\\0' y");
  EXPECT_TRUE(over.ok);
  EXPECT_EQ(over.text, std::string(20000, 'y') + "\n… truncated (20001 bytes total)");

  // A failure's note counts toward the length and is itself cut off.
  const toolResult failed = run("head -c 25000 /dev/zero | tr '\\0' y; exit 2");
  EXPECT_FALSE(failed.ok);
  // The note is 21 bytes long, so the total reported is 25021.
  const std::string note = "\n[exit] exit status 2";
  EXPECT_EQ(failed.text,
            std::string(20000, 'y') + "\n… truncated (" + std::to_string(25000 + note.size()) + " bytes total)");

  // Line feeds at the end go even when they fall far behind the cut.
  const toolResult trailing = run("head -c 30000 /dev/zero | tr '\\0' z; head -c 70000 /dev/zero | tr '\\0' '\\n'");
  EXPECT_EQ(trailing.text, std::string(20000, 'z') + "\n… truncated (30000 bytes total)");
}

TEST_F(CommandTool, FiftyMegabytesOfOutputGiveTheCutAndTheTotal) {
  // 50 * 2^20 is 52428800 bytes, all of which must be counted though just 20000 are returned.
  const std::uint64_t size = 50ull << 20;
  const toolResult result = run("head -c " + std::to_string(size) + " /dev/zero | tr '\\0' x");
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.text, std::string(20000, 'x') + "\n… truncated (" + std::to_string(size) + " bytes total)");
}

TEST_F(CommandTool, ApprovalComesFirst) {
  const toolResult declined = runCommandTool(commandArgs("  touch made  "), bench.answering(false));
  EXPECT_FALSE(declined.ok);
  EXPECT_EQ(declined.text, "The user declined this command. Ask before trying again.");
  // The question shows the command without its surrounding blanks.
  EXPECT_EQ(bench.approval.questions, std::vector<std::string>{"Run touch made?"});
  EXPECT_FALSE(std::filesystem::exists("made"));

  const toolResult approved = runCommandTool(commandArgs("touch made"), bench.answering(true));
  EXPECT_TRUE(approved.ok);
  EXPECT_TRUE(std::filesystem::exists("made"));
}

TEST_F(CommandTool, BlankCommandIsRefusedWithoutAsking) {
  // The bench would approve, so the refusal must come from the tool itself. A missing or null
  // command is treated like a blank one.
  for (const std::string arguments : {R"({"command":"   "})", R"({"command":""})", R"({})", R"({"command":null})"}) {
    const toolResult result = runCommandTool(args(arguments), bench.answering(true));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, "no command given");
  }
  EXPECT_TRUE(bench.approval.questions.empty());
}

}  // namespace
}  // namespace tolvo
