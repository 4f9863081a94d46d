// run_command with a sandbox: which mode asks, which runs confined, what the
// model is told of what the sandbox stopped, and the question that alone
// lets a stopped command run again outside it. The sandbox is a stand-in
// that records its runs; the unconfined runs are real.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/command_sandbox.h"
#include "support/scoped_working_dir.h"
#include "support/temp_dir.h"
#include "support/tool_bench.h"
#include "util/json_value.h"
#include "workspace/command_tool.h"

namespace tolvo {
namespace {

// Runs the command tool with a recording sandbox and checks the questions asked, the lines run
// confined and the text handed back. A test sets the fields of box and the answers, calls the
// fixture's run, then reads asked and box.lines. A question marked sandboxed gets a yes at once
// and uses up no answer; the others take the answers in turn. A run outside the sandbox leaves no
// entry in box.lines and shows by its real output, so those tests use echo.
class standInSandbox final : public commandSandbox {
 public:
  sandboxMode mode() const override { return mode_; }
  bool confinesFully() const override { return full_; }
  bool confinesAtAll() const override { return any_; }
  // The command line is taken from the last argument, so args must not be empty. It is recorded
  // even when setupError is set. Output goes out through onOutput, while the returned value
  // carries the exit status, the stops and the setup error.
  confinedRun runConfined(const platform::processRequest& request) override {
    lines.push_back(request.args.back());
    if (request.onOutput && !output.empty()) request.onOutput(output);
    confinedRun run;
    run.process.exitCode = exitCode;
    run.stopped = stopped;
    run.setupError = setupError;
    return run;
  }
  // No view of the project here: the preview asks as ask does.
  std::string viewRefused(const std::filesystem::path&) override { return "no view in this stand-in"; }
  std::filesystem::path viewsDir(const std::filesystem::path& workingDir) override { return workingDir / "views"; }
  // The view is ignored, and a run through here would land in the same lines as any other.
  confinedRun runInView(const platform::processRequest& request, const std::filesystem::path&) override {
    return runConfined(request);
  }

  // The defaults describe automatic mode on a machine that confines fully, with a command that
  // succeeds and nothing stopped. Each test changes what differs from that.
  sandboxMode mode_ = sandboxMode::automatic;
  bool full_ = true;
  bool any_ = true;
  std::string output = "confined output\n";
  int exitCode = 0;
  // Filling this does not change exitCode: a test that wants a stopped command to fail sets both.
  std::vector<std::string> stopped;
  std::string setupError;
  std::vector<std::string> lines;  // the command lines it ran
};

struct askedQuestion {
  std::string text;
  approvalKind kind;
  bool sandboxed;
};

class CommandToolInASandbox : public ::testing::Test {
 protected:
  // The order of these members matters: inside is built from dir.path(), so dir must come first,
  // and it is destroyed after inside.
  test::TempDir dir;
  test::ScopedWorkingDir inside{dir.path()};
  test::ToolBench bench;
  standInSandbox box;
  std::vector<askedQuestion> asked;
  std::vector<bool> answers;
  std::size_t answered = 0;

  toolResult run(const std::string& command, bool approve = true) {
    toolContext context = bench.context(approve, dir.path());
    context.ask = [this](const approvalQuestion& question) {
      asked.push_back({question.text(), question.kind, question.sandboxed});
      // The gate's answer to a question the sandbox lets through; the user's
      // answers are for the others, in turn.
      if (question.sandboxed) return approvalVerdict(true);
      // The count goes on past the end of answers, and the bounds check turns a missing answer
      // into a no. With answers = {true}, a second question gets index 1 and is refused, so an
      // unexpected question cannot let a command run.
      const std::size_t answer = answered++;
      return approvalVerdict(answer < answers.size() && answers[answer]);
    };
    context.sandbox = &box;
    // The command is written as a JSON string so that quotes and backslashes in it survive.
    return runCommandTool(test::args(R"({"command":)" + json::toJson(json::Value::makeString(command)) + "}"), context);
  }
};

TEST_F(CommandToolInASandbox, OffRunsTheCommandUnconfinedAfterTheQuestion) {
  box.mode_ = sandboxMode::off;
  answers = {true};
  const toolResult result = run("echo plain");
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.text, "plain");
  EXPECT_TRUE(box.lines.empty());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, "Run echo plain?");
  EXPECT_FALSE(asked[0].sandboxed);
}

// Automatic mode is left on, but with both fields false the tool goes the way of off: a plain
// question, then a real run that does not reach the box.
TEST_F(CommandToolInASandbox, AutoWhereNothingCanBeEnforcedIsOff) {
  box.any_ = false;
  box.full_ = false;
  answers = {true};
  EXPECT_EQ(run("echo plain").text, "plain");
  EXPECT_TRUE(box.lines.empty());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_FALSE(asked[0].sandboxed);
}

// No answers are set, so the run succeeds just because its question is marked sandboxed. make need
// not be installed, since the box starts nothing.
TEST_F(CommandToolInASandbox, AutoRunsConfinedWithoutAQuestionOfItsOwn) {
  const toolResult result = run("make");
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.text, "confined output");
  EXPECT_EQ(box.lines, std::vector<std::string>{"make"});
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].sandboxed);
  EXPECT_EQ(asked[0].kind, approvalKind::command);
}

// Partial confinement changes the question, not the run: the user has to say yes, and the command
// still goes through the box.
TEST_F(CommandToolInASandbox, AutoOnAMachineThatConfinesOnlyInPartAsks) {
  box.full_ = false;
  answers = {true};
  EXPECT_TRUE(run("make").ok);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_FALSE(asked[0].sandboxed);
  EXPECT_EQ(box.lines.size(), 1u);
}

TEST_F(CommandToolInASandbox, AskAndAPreviewWithoutAViewAskThenRunConfined) {
  for (const sandboxMode mode : {sandboxMode::ask, sandboxMode::preview}) {
    box.mode_ = mode;
    // The box and the fixture's lists outlast one round. Without these resets the second mode
    // would find two entries, and its question would take index 1, which is a no.
    box.lines.clear();
    asked.clear();
    answered = 0;
    answers = {true};
    EXPECT_TRUE(run("make").ok);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Run make?");
    EXPECT_FALSE(asked[0].sandboxed);
    EXPECT_EQ(box.lines.size(), 1u);
  }
}

TEST_F(CommandToolInASandbox, ANoRunsNothing) {
  box.mode_ = sandboxMode::ask;
  answers = {false};
  EXPECT_FALSE(run("make").ok);
  EXPECT_TRUE(box.lines.empty());
}

TEST_F(CommandToolInASandbox, ASandboxThatCouldNotBeSetUpRanNothing) {
  box.setupError = "user namespace: Operation not permitted";
  const toolResult result = run("make");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.text,
            "The sandbox could not be set up, so the command did not run: user namespace: Operation not permitted");
}

// The first question is passed by the callback, so the single no goes to the second, about running
// outside. The confined result is then kept, with its output, exit status and stops joined by
// semicolons.
TEST_F(CommandToolInASandbox, WhatTheSandboxStoppedIsToldAndAskedAboutInAuto) {
  box.stopped = {"writing /home/u/x", "a connection to 127.0.0.1:8080"};
  box.exitCode = 1;
  answers = {false};
  const toolResult result = run("make install");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.text,
            "confined output\n[exit] exit status 1\n[stopped by the sandbox: writing /home/u/x; a connection to "
            "127.0.0.1:8080]");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].text,
            "make install was stopped by the sandbox (writing /home/u/x; a connection to 127.0.0.1:8080). Run it "
            "without the sandbox?");
  EXPECT_EQ(asked[1].kind, approvalKind::unconfinedCommand);
  EXPECT_FALSE(asked[1].sandboxed);
}

// The stop does not turn exit status 0 into a failure. With no output the text begins with the
// line feed that separates the note from what comes before it.
TEST_F(CommandToolInASandbox, AStopOfASucceedingCommandIsToldToo) {
  box.stopped = {"writing /home/u/x"};
  box.output.clear();
  answers = {false};
  const toolResult result = run("true");
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.text, "\n[stopped by the sandbox: writing /home/u/x]");
}

TEST_F(CommandToolInASandbox, AYesRunsItAgainOutsideTheSandbox) {
  box.stopped = {"writing " + (dir.path() / "x").string()};
  answers = {true};
  const toolResult result = run("echo outside");
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.text, "The sandbox stopped the command (writing " + (dir.path() / "x").string() +
                             "); the user let it run again without the sandbox:\noutside");
  // One entry means that the second run went past the box. Its real output replaces the confined
  // output in the result.
  EXPECT_EQ(box.lines.size(), 1u);
}

TEST_F(CommandToolInASandbox, OnlyAutoOffersTheRunOutside) {
  box.mode_ = sandboxMode::ask;
  box.stopped = {"writing /home/u/x"};
  // The second yes is a spare: if a run outside were offered, it would be accepted and would show
  // in the result.
  answers = {true, true};
  const toolResult result = run("make");
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(result.text, "confined output\n[stopped by the sandbox: writing /home/u/x]");
}

TEST_F(CommandToolInASandbox, WithApprovalsOffNothingRunsOutsideTheSandbox) {
  box.stopped = {"writing /home/u/x"};
  const toolResult result = run("make", false);
  // Not even the question marked sandboxed is asked, but the command still runs confined and its
  // stops are reported.
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(result.text, "confined output\n[stopped by the sandbox: writing /home/u/x]");
}

}  // namespace
}  // namespace tolvo
