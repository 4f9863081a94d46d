/*
 * Checks how the overlay script reaches the disk and whether its text is fit for PowerShell. The
 * writing cases use short made-up contents in a temporary directory, looking at file times to tell
 * a rewrite from a file left alone. The last two cases take the embedded script itself, first as
 * bytes and then through PowerShell's own parser.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "embedded/hud.h"
#include "hud/hud_launch.h"
#include "platform/child.h"
#include "support/temp_dir.h"

namespace tolvo {
namespace {
namespace fs = std::filesystem;

TEST(HudHelperScript, WrittenWhenMissing) {
  test::TempDir dir;
  const auto path = writeHUDHelper(dir.path(), "hud.ps1", "Write-Output 1\n");
  ASSERT_TRUE(path.ok()) << path.error().message;
  EXPECT_EQ(*path, dir.path() / "hud.ps1");
  EXPECT_EQ(dir.read("hud.ps1"), "Write-Output 1\n");
#ifndef _WIN32
  // Read and write for the owner and nothing for anyone else; the mask keeps only the ordinary
  // permission bits.
  EXPECT_EQ(fs::status(*path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif
}

TEST(HudHelperScript, NotRewrittenWhenIdenticalReplacedWhenDifferent) {
  test::TempDir dir;
  const fs::path script = dir.write("hud.ps1", "same text");
  // Two days back, so that even a file system with coarse time stamps shows a rewrite as a changed
  // time.
  fs::last_write_time(script, fs::file_time_type::clock::now() - std::chrono::hours(48));
  const auto longAgo = fs::last_write_time(script);  // as precise as the file system keeps it

  ASSERT_TRUE(writeHUDHelper(dir.path(), "hud.ps1", "same text").ok());
  EXPECT_EQ(fs::last_write_time(script), longAgo);

  // Same length, different bytes; then a different length.
  for (const std::string content : {"sane text", "other, longer text"}) {
    // "sane text" is as long as "same text", 9 characters, so comparing sizes alone would miss the
    // change.
    ASSERT_TRUE(writeHUDHelper(dir.path(), "hud.ps1", content).ok());
    EXPECT_EQ(dir.read("hud.ps1"), content);
    EXPECT_NE(fs::last_write_time(script), longAgo);
  }
}

TEST(HudHelperScript, AWriteFailureIsReported) {
  test::TempDir dir;
  // The helper does not create the directory it is given, so its absence comes back as an error.
  EXPECT_FALSE(writeHUDHelper(dir.path() / "missing", "hud.ps1", "text").ok());
}

TEST(HudHelperScript, TheOverlayScriptIsPlainTextThatWindowsPowerShellReadsAsIs) {
  // Windows PowerShell reads a script without a byte order mark in the
  // system code page: only ASCII survives that unchanged.
  ASSERT_FALSE(embedded_hud.empty());
  // The cast matters where char is signed: a byte of 0x80 or more would be negative there and pass
  // the comparison.
  for (const char c : embedded_hud) ASSERT_LT(static_cast<unsigned char>(c), 0x80);
  // Names the script must go on containing, among them the directory variable and the protocol's
  // file names; renaming one on the script's side fails here.
  for (const char* piece : {"Read-HudState", "New-AuroraBrush", "Set-ClickThrough", "New-Rail", "TolvoHudNative",
                            "TOLVO_HUD_DIR", "'ready'", "'ack'", "'stop'", "FromMilliseconds(80)"})
    EXPECT_NE(embedded_hud.find(piece), std::string_view::npos) << piece;
}

TEST(HudHelperScript, ParsesAsPowerShell) {
  Result<fs::path> shell = platform::findOnSearchPath("pwsh");
  if (!shell) shell = platform::findOnSearchPath("powershell.exe");
  if (!shell)
    GTEST_SKIP() << "no PowerShell (pwsh or powershell.exe) on the search path, so the overlay script's "
                    "syntax is not checked here";

  test::TempDir dir;
  const auto script = writeHUDHelper(dir.path(), "hud.ps1", embedded_hud);
  ASSERT_TRUE(script.ok());
  // ParseFile only parses, so the overlay is not started. Syntax errors arrive through the
  // reference argument, are printed and turn the exit code into 1.
  const std::string check =
      "$errors = $null; $tokens = $null; "
      "[void][System.Management.Automation.Language.Parser]::ParseFile('" +
      script->string() +
      "', [ref]$tokens, [ref]$errors); "
      "if ($errors.Count -gt 0) { $errors | ForEach-Object { Write-Output $_.ToString() }; exit 1 }; exit 0";
  auto log = platform::outputFile::create(dir.path() / "parse.log");
  ASSERT_TRUE(log.ok());
  platform::childRequest request;
  request.program = *shell;
  request.args = {"-NoProfile", "-NonInteractive", "-Command", check};
  // The request holds a pointer, and the log is declared before the child, so it outlives the
  // process object that writes to it.
  request.output = &*log;
  auto child = platform::childProcess::start(request);
  ASSERT_TRUE(child.ok()) << child.error().message;
  // On failure the log holds the parser's messages, so they are shown with the exit code.
  EXPECT_EQ((*child)->waitForExit(), 0) << test::readFile(dir.path() / "parse.log");
}

}  // namespace
}  // namespace tolvo
