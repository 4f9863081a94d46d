/*
 * Checks how a script reaches PowerShell and how its outcome comes back. utf16Base64 is tested
 * alone; the runner tests then set FAKE_PS_MODE to tell the fake what to print, how to exit or how
 * long to sleep, and read back the script and input it received. The exit status decides between
 * output and error, while a timeout, a stop and a missing program each have their own message.
 */
#include "desktop/powershell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "desktop/keyboard_actions.h"
#include "support/fake_desktop.h"
#include "support/tool_bench.h"

namespace tolvo {
namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Utf16Base64, EncodesUtf16LittleEndianWithPadding) {
  // "A" becomes the two bytes 41 00 and needs one = to fill a base64 group, while "Ab" has four
  // bytes and needs two. The order of the bytes matters, as PowerShell's -EncodedCommand reads
  // UTF-16 with the low byte first.
  const struct {
    std::string text, encoded;
  } cases[] = {
      {"", ""},
      {"A", "QQA="},
      {"Ab", "QQBiAA=="},
      {"\xC3\xA9", "6QA="},              // é: one unit, low byte first
      {"\xF0\x9F\x98\x80", "PdgA3g=="},  // U+1F600 as the surrogate pair D83D DE00
      {"\xFF", "/f8="},                  // invalid UTF-8 becomes U+FFFD
      {"echo hi\n", "ZQBjAGgAbwAgAGgAaQAKAA=="},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16Base64(c.text), c.encoded) << c.text;
}

class PowerShellRunner : public ::testing::Test {
 protected:
  test::ToolBench bench;
  test::FakeDesktop desktop;
};

TEST_F(PowerShellRunner, ReturnsTheOutputUntrimmedAndSendsTheScriptEncoded) {
  desktop.set("FAKE_PS_MODE", "print:one line");
  const Result<std::string> run = powershell("Write-Output 'one line'", bench.stop);
  ASSERT_TRUE(run) << run.error().message;
  // Successful output keeps its line end; trimming it is left to the callers.
  EXPECT_EQ(*run, "one line\r\n");
  ASSERT_EQ(desktop.scripts().size(), 1u);
  EXPECT_EQ(desktop.scripts()[0], "Write-Output 'one line'");
  EXPECT_EQ(desktop.inputs()[0], "");
}

TEST_F(PowerShellRunner, ScriptWithNonAsciiAndAstralCharactersArrivesIntact) {
  // The literal is split before the e because a hex escape takes in all hex digits that follow it,
  // so \x9F and e would be read as one number.
  const std::string script =
      "'Gr\xC3\xBC\xC3\x9F"
      "e \xE4\xB8\x96\xE7\x95\x8C \xF0\x9F\x99\x82'";
  ASSERT_TRUE(powershell(script, bench.stop));
  EXPECT_EQ(desktop.scripts().at(0), script);
}

TEST_F(PowerShellRunner, ThrownErrorBecomesTheFailedMessageWithTheRecord) {
  desktop.set("FAKE_PS_MODE", "throw:boom");
  const Result<std::string> run = powershell("throw 'boom'", bench.stop);
  ASSERT_FALSE(run);
  // Line ends inside the error record survive; only those at its end are cut.
  EXPECT_EQ(run.error().message.rfind("powershell failed: boom\r\nAt line:1 char:1", 0), 0u) << run.error().message;
  const std::string& message = run.error().message;
  const std::string ending = "FullyQualifiedErrorId : boom";  // trimmed: no line end after the record
  EXPECT_EQ(message.substr(message.size() - ending.size()), ending);
}

TEST_F(PowerShellRunner, SilentNonZeroExitIsDescribedByItsStatus) {
  // With nothing printed there is no error text to quote, so the message falls back to the status.
  desktop.set("FAKE_PS_MODE", "exit:3");
  const Result<std::string> run = powershell("exit 3", bench.stop);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().message, "powershell failed: exit status 3");
}

TEST_F(PowerShellRunner, ErrorTextWithSuccessfulExitIsOutput) {
  // The exit status alone decides success, and text from standard error is returned together with
  // the output.
  desktop.set("FAKE_PS_MODE", "stderr:just a warning");
  const Result<std::string> run = powershell("Write-Error 'just a warning'", bench.stop);
  ASSERT_TRUE(run);
  EXPECT_EQ(*run, "just a warning\r\n");
}

TEST_F(PowerShellRunner, ScriptRunningPastTenSecondsTimesOut) {
  desktop.set("FAKE_PS_MODE", "sleep:30");
  const auto start = Clock::now();
  const Result<std::string> run = powershell("Start-Sleep 30", bench.stop);
  const auto took = Clock::now() - start;
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().message,
            "powershell timed out after 10s — a permission prompt or a locked screen can cause this");
  // The lower bound leaves 100 ms of slack below the limit of 10 s. The upper one allows for a
  // slow machine but stays below the 30 s of the sleep, so it shows that the run was cut short.
  EXPECT_GE(took, 9900ms);
  EXPECT_LT(took, 20s);
}

TEST_F(PowerShellRunner, EveryKindOfStopEndsTheRunPromptly) {
  desktop.set("FAKE_PS_MODE", "sleep:30");
  // The first two entries stop the turn itself. The third only leaves a request pending at the
  // overlay, without the test touching the turn.
  const struct {
    const char* name;
    std::function<void()> stop;
  } stops[] = {
      {"Ctrl+C", [this] { bench.turn.stop(stopCause::interrupt); }},
      {"overlay stop flag", [this] { bench.turn.stop(stopCause::hud); }},
      {"overlay stop request", [this] { bench.hud.stopPending = true; }},
  };
  for (const auto& stop : stops) {
    // The stop of the case before is still set and would end this run at once.
    bench.turn.clearStop();
    const hudBannerWatch banner(bench.turn.stopSignal(), bench.hud);
    // powershell blocks this thread until it is over, so the stop has to come from a second one.
    std::thread stopper([&] {
      std::this_thread::sleep_for(300ms);
      stop.stop();
    });
    const auto start = Clock::now();
    const Result<std::string> run = powershell("Start-Sleep 30", bench.stop);
    const auto took = Clock::now() - start;
    // Joined before the first ASSERT: that macro can return from the test, and destroying a thread
    // that is still joinable ends the program.
    stopper.join();
    ASSERT_FALSE(run) << stop.name;
    EXPECT_EQ(run.error().message, "powershell was stopped") << stop.name;
    EXPECT_LT(took, 20s) << stop.name << ": long before the script's 30 s";
  }
}

TEST_F(PowerShellRunner, MissingProgramFailsWithTheStartError) {
  // With an empty directory as the whole search path, not even the fake can be found.
  test::TempDir empty;
  test::ScopedEnv path({{"PATH", empty.str()}});
  const Result<std::string> run = powershell("'hi'", bench.stop);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().message, "powershell failed: could not start powershell: not found on the search path");
}

TEST_F(PowerShellRunner, InputReachesTheScriptWhole) {
  desktop.set("FAKE_PS_MODE", "echo-stdin");
  // Characters beyond ASCII, an empty line and the missing last line end are what a line by line
  // copy could change.
  const std::string input =
      "first line\nGr\xC3\xBC\xC3\x9F"
      "e \xE4\xB8\x96\xE7\x95\x8C \xF0\x9F\x99\x82\n\nno line end";
  // Calls runCmd directly to read back what the script echoed; powershellInput is then checked by
  // the input the fake recorded.
  const Result<std::string> echoed = runCmd(
      "powershell", input, {"-NoProfile", "-NonInteractive", "-EncodedCommand", utf16Base64("$input")}, bench.stop);
  ASSERT_TRUE(echoed) << echoed.error().message;
  EXPECT_EQ(*echoed, input);

  ASSERT_TRUE(powershellInput("$input", input, bench.stop));
  EXPECT_EQ(desktop.inputs().back(), input);
}

TEST_F(PowerShellRunner, TypingSendsTheTextOnStandardInputNotInTheScript) {
  // Inside a script the quotes and $( ) could end a literal or be evaluated, so the text must
  // travel as input and the script stay the same for whatever is typed.
  const std::string text = "caf\xC3\xA9 'quoted' $(Remove-Item x) \xF0\x9F\x99\x82";
  ASSERT_TRUE(bench.desktop.typeText(text));
  ASSERT_EQ(desktop.scripts().size(), 1u);
  EXPECT_EQ(desktop.inputs()[0], text);
  EXPECT_EQ(desktop.scripts()[0], typeScript());
  EXPECT_EQ(desktop.scripts()[0].find("caf"), std::string::npos);
}

}  // namespace
}  // namespace tolvo
