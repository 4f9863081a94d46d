/*
 * Tests focusing and listing windows and reading the active title, along with the quoting that
 * puts a title into a script. The fake is given its windows as lines of a mark, the left, top,
 * right and bottom edges and the title, separated by tabs. Most tests call bench.desktop and then
 * look at both the result and the recorded script; windowListText and singleQuoted are tested on
 * plain strings.
 */
#include "desktop/window_actions.h"

#include <gtest/gtest.h>

#include "desktop/script_parts.h"
#include "support/fake_desktop.h"
#include "support/tool_bench.h"

namespace tolvo {
namespace {

TEST(SingleQuotedLiteral, DoublesEveryQuoteCharacterPowerShellAccepts) {
  // PowerShell lets the curly single quotes end a literal just as ' does, so each is doubled with
  // itself. In the fourth case two quotes become four, and the outer pair makes six.
  const struct {
    std::string text, literal;
  } cases[] = {
      {"", "''"},
      {"NOTE", "'NOTE'"},
      {"it's", "'it''s'"},
      {"''", "''''''"},
      {"Bob\xE2\x80\x99s notes", "'Bob\xE2\x80\x99\xE2\x80\x99s notes'"},                    // ’
      {"\xE2\x80\x98x\xE2\x80\x9A", "'\xE2\x80\x98\xE2\x80\x98x\xE2\x80\x9A\xE2\x80\x9A'"},  // ‘ and ‚
      {"\xE2\x80\x9B", "'\xE2\x80\x9B\xE2\x80\x9B'"},                                        // ‛
      {"\xE2\x80\x9C\"$x`", "'\xE2\x80\x9C\"$x`'"},  // double quotes, $ and ` mean nothing here
      {"C:\\Users\\a\\screen.png", "'C:\\Users\\a\\screen.png'"},
  };
  for (const auto& c : cases) EXPECT_EQ(singleQuoted(c.text), c.literal) << c.text;
}

class Windows : public ::testing::Test {
 protected:
  test::ToolBench bench;
  test::FakeDesktop desktop;
};

TEST_F(Windows, FocusFindsAWindowByAnyCasePartOfItsTitle) {
  desktop.windows(" \t0\t0\t800\t600\tTerminal\n \t10\t10\t900\t700\tUntitled - Notepad\n");
  const Result<std::string> active = bench.desktop.focusWindow("  NOTE ");
  ASSERT_TRUE(active) << active.error().message;
  EXPECT_EQ(*active, "Untitled - Notepad");
  ASSERT_EQ(desktop.scripts().size(), 1u);
  // The title is trimmed before it goes into the script but keeps its capitals; lower-casing for
  // the match is done by the script.
  EXPECT_EQ(desktop.scripts()[0], focusScript("NOTE"));
  EXPECT_NE(desktop.scripts()[0].find("\n$part = 'NOTE'\n"), std::string::npos);
}

TEST_F(Windows, TitlePartsWithQuotesReachTheScriptIntact) {
  // The fake reads the literal back as PowerShell would; a literal closed
  // early would leave only the part before the quote, which the windows in
  // front match first.
  const std::string titles[] = {
      "it's done",
      "Bob\xE2\x80\x99s notes",
      "x\xE2\x80\x98; Remove-Item -Recurse C:\\; \xE2\x80\x9B",
  };
  // These three match what an early end would leave: "it", "Bob" and "x". Since they stand first,
  // a cut literal would focus one of them and the title check would fail.
  std::string list = " \t0\t0\t10\t10\tit\n \t0\t0\t10\t10\tBob the builder\n \t0\t0\t10\t10\txylophone\n";
  // The brackets make the window's title differ from the search text, so the answer cannot be the
  // argument handed back.
  for (const std::string& title : titles) list += " \t0\t0\t10\t10\t[" + title + "]\n";
  desktop.windows(list);
  for (const std::string& title : titles) {
    const Result<std::string> active = bench.desktop.focusWindow(title);
    ASSERT_TRUE(active) << title;
    EXPECT_EQ(*active, "[" + title + "]");
  }
  EXPECT_NE(desktop.scripts()[0].find("$part = 'it''s done'\n"), std::string::npos);
}

TEST_F(Windows, FocusFailures) {
  desktop.windows(" \t0\t0\t10\t10\tCalculator\n");
  // A blank title must be refused before the search, because an empty part is contained in every
  // title.
  Result<std::string> blank = bench.desktop.focusWindow("   ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message, "a window title is required");
  EXPECT_TRUE(desktop.scripts().empty());

  Result<std::string> missing = bench.desktop.focusWindow(" report.txt ");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "no window title contains \"report.txt\" — run computer_windows to see what is open");

  // Here the window is found but Terminal stays in front. The script itself reports this by
  // throwing, so the text arrives as a PowerShell failure.
  desktop.set("FAKE_PS_FOCUS_STUCK", "1");
  desktop.set("FAKE_PS_ACTIVE", "Terminal");
  Result<std::string> stuck = bench.desktop.focusWindow("calc");
  ASSERT_FALSE(stuck);
  EXPECT_EQ(
      stuck.error().message.rfind("powershell failed: Windows did not bring the window forward (active: Terminal)", 0),
      0u)
      << stuck.error().message;
}

TEST_F(Windows, FocusScriptRestoresRaisesAndChecksTheRootOfTheForegroundWindow) {
  const std::string script = focusScript("x");
  // In these calls 9 restores a minimized window before it is raised, and 2 asks for the root
  // window, so that focus on a child still counts for its top-level window. Only these pieces are
  // compared; the rest of the script may change.
  for (const char* piece :
       {"public class TFocus {", "new StringBuilder(512)", "part.ToLowerInvariant()",
        "GetAncestor(GetForegroundWindow(), 2)",
        "[TFocus]::ShowWindow($h, 9) | Out-Null\n[TFocus]::SetForegroundWindow($h) | Out-Null\nStart-Sleep "
        "-Milliseconds 120\n",
        "throw \"Windows did not bring the window forward (active: $active)\""})
    EXPECT_NE(script.find(piece), std::string::npos) << piece;
}

TEST_F(Windows, ListShowsAtMost25WindowsWithTheActiveOneMarked) {
  std::string list;
  // Forty windows are offered, each with its corners at -8,-8 and 100 + i,200. Window 1 is
  // therefore 101 + 8 = 109 wide and 200 + 8 = 208 high, and its negative corner prints as +-8.
  for (int i = 1; i <= 40; ++i)
    list += std::string(i == 2 ? "*" : " ") + "\t-8\t-8\t" + std::to_string(100 + i) + "\t200\tWindow " +
            std::to_string(i) + "\n";
  desktop.windows(list);
  const Result<std::string> text = bench.desktop.listWindows();
  ASSERT_TRUE(text) << text.error().message;
  // The legend ends in a bare line feed, while the lines behind it keep the carriage returns of
  // the script's output.
  EXPECT_EQ(text->rfind("* = active window\n109x208+-8+-8  Window 1\r\n* 110x208+-8+-8  Window 2\r\n", 0), 0u) << *text;
  EXPECT_NE(text->find("Window 25"), std::string::npos);
  EXPECT_EQ(text->find("Window 26"), std::string::npos);
  EXPECT_EQ(desktop.scripts().at(0), windowListScript());
}

TEST_F(Windows, ListWithNothingVisibleSaysSo) {
  desktop.windows("");
  const Result<std::string> text = bench.desktop.listWindows();
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "No visible windows found.");
}

TEST(WindowListText, TrimsTheOutputBehindTheLegend) {
  EXPECT_EQ(windowListText(" \r\n"), "No visible windows found.");
  // The output is trimmed as a whole, so the first line loses its two leading blanks, while the
  // line end between the entries stays.
  EXPECT_EQ(windowListText("  800x600+0+0  A\r\n* 10x10+1+1  B\r\n"),
            "* = active window\n800x600+0+0  A\r\n* 10x10+1+1  B");
}

TEST_F(Windows, ActiveWindowIsTheTrimmedTitleOrEmpty) {
  desktop.set("FAKE_PS_ACTIVE", "  Inbox - Mail ");
  EXPECT_EQ(bench.desktop.activeWindow(), "Inbox - Mail");
  EXPECT_EQ(desktop.scripts().at(0), activeWindowScript());
  EXPECT_NE(activeWindowScript().find("public class TFore {"), std::string::npos);
  EXPECT_NE(activeWindowScript().find("StringBuilder 256"), std::string::npos);

  // activeWindow returns a plain string, so a failed script gives an empty title and no error.
  desktop.set("FAKE_PS_MODE", "throw:no desktop");
  EXPECT_EQ(bench.desktop.activeWindow(), "");
}

}  // namespace
}  // namespace tolvo
