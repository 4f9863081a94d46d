/*
 * Checks the text of the terminal's status output: the start header, token counts, the footer,
 * tool calls with their results, and error lines. The print functions write to a stringSink,
 * mostly through a small helper that builds the arguments and returns what was written. A
 * ColourScope has to be alive before the print call, since it decides whether the output is
 * styled. Widths are compared through utf8::length, because the box and block glyphs take several
 * bytes each.
 */
#include "terminal/status_lines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "build_config.h"
#include "support/scoped_env.h"
#include "support/styled_text.h"
#include "util/paths.h"
#include "util/utf8.h"

namespace tolvo {
namespace {

using test::ColourScope;
using test::styled;

// A minus sign is no digit, so -999 stays ungrouped while -1000 becomes -1,000. The smallest value
// is listed because its magnitude does not fit in an int64_t: code that negated the number first
// would overflow.
TEST(Commas, GroupsDigitsInThrees) {
  const struct {
    std::int64_t n;
    const char* text;
  } cases[] = {
      {0, "0"},
      {5, "5"},
      {100, "100"},
      {999, "999"},
      {1000, "1,000"},
      {100000, "100,000"},
      {1234567, "1,234,567"},
      {-5, "-5"},
      {-999, "-999"},
      {-1000, "-1,000"},
      {-1234, "-1,234"},
      {std::numeric_limits<std::int64_t>::max(), "9,223,372,036,854,775,807"},
      {std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808"},
  };
  for (const auto& c : cases) EXPECT_EQ(commas(c.n), c.text) << c.n;
}

std::string cwd() { return utf8FromPath(std::filesystem::current_path()); }

std::string header(const Config& config, bool recognised, bool computerAvailable = true) {
  stringSink sink;
  printHeader(config, recognised, computerAvailable, sink);
  return sink.text();
}

Config configWith(std::string model, bool tools, bool computer) {
  Config config;
  config.Model = std::move(model);
  config.Tools = tools;
  config.Computer = computer;
  return config;
}

// The first three of the six logo rows carry text: title with version, model, working directory.
// The others still end in the three-space gap. Passing recognised as false brings in the warning
// with its blank lines.
TEST(Header, GoldenWithColour) {
  ColourScope colour(true);
  EXPECT_EQ(header(configWith("m1", true, false), false),
            "\n" + styled("{lime}  ████████╗{/}   {b}{ink}Tolvo Code{/}{/}{dim}  v") + build::version +
                styled("{/}\n") + styled("{lime}  ╚══██╔══╝{/}   {stone}m1{/}{grey} · API usage billing{/}\n") +
                styled("{lime}     ██║   {/}   {grey}") + cwd() + styled("{/}\n") +
                styled("{lime}     ██║   {/}   \n"
                       "{lime}     ██║   {/}   \n"
                       "{lime}     ╚═╝   {/}   \n"
                       "\n"
                       "{amber}!! {/}{amber}Model \"m1\" isn't recognized by this account{/}"
                       "{grey} · /model to pick another{/}\n"
                       "\n"
                       "{amber}▸▸ {/}{amber}agent mode on{/}{grey} · /help for commands{/}\n"
                       "\n"));
}

// Colour is on because the rows are found by their lime opening and the reset after it; any other
// lime stretch in the header would be counted as a row and fail the test.
TEST(Header, LogoRowsShareOneWidth) {
  ColourScope colour(true);
  const std::string text = header(configWith("m", true, true), true);
  const std::string lime = styled("{lime}");
  const std::string reset = styled("{/}");
  std::size_t rows = 0;
  for (std::size_t start = text.find(lime); start != std::string::npos; start = text.find(lime, start + 1)) {
    const std::size_t begin = start + lime.size();
    const std::string row = text.substr(begin, text.find(reset, begin) - begin);
    EXPECT_TRUE(row.starts_with("  ")) << row;
    EXPECT_EQ(utf8::length(row), 11u) << row;
    std::string other = row;
    // Strips the allowed glyphs wherever they occur, so what is left does not belong to the logo.
    // Erasing takes glyph.size() bytes: three for a box glyph, one for the blank.
    for (std::string_view glyph : {"█", "╗", "╔", "═", "╝", "║", "╚", " "}) {
      for (std::size_t at; (at = other.find(glyph)) != std::string::npos;) other.erase(at, glyph.size());
    }
    EXPECT_EQ(other, "") << "only blocks, their shadow and blanks: " << row;
    ++rows;
  }
  EXPECT_EQ(rows, 6u);
}

TEST(Header, ModelColumnAndWarning) {
  ColourScope colour(false);
  // An empty model shows as "auto" and is never warned about.
  for (bool recognised : {true, false}) {
    const std::string text = header(configWith("", true, true), recognised);
    EXPECT_NE(text.find("  ╚══██╔══╝   auto · API usage billing\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("!!"), std::string::npos) << text;
  }
  EXPECT_EQ(header(configWith("m1", true, true), true).find("!!"), std::string::npos);
  // A quote inside the model name comes out with a backslash before it. The searched text runs
  // from the line feeds before the warning to the arrows after it, which pins the blank lines too.
  const std::string warned = header(configWith("we\"ird", true, true), false);
  EXPECT_NE(warned.find("\n\n!! Model \"we\\\"ird\" isn't recognized by this account · /model to pick another\n\n▸▸"),
            std::string::npos)
      << warned;
}

// Tools off settles the line whatever the other two flags say. With tools on, availability matters
// only while Computer is set: the last row has it unavailable but not asked for, and the line does
// not mention it.
TEST(Header, AgentModeLine) {
  ColourScope colour(false);
  const struct {
    bool tools, computer, available;
    const char* line;
  } cases[] = {
      {false, true, true, "▸▸ agent mode off · /tools on to enable\n\n"},
      {false, false, true, "▸▸ agent mode off · /tools on to enable\n\n"},
      {true, true, true, "▸▸ agent mode on · computer tools found · /help for commands\n\n"},
      {true, false, true, "▸▸ agent mode on · /help for commands\n\n"},
      {false, true, false, "▸▸ agent mode off · /tools on to enable\n\n"},
      {true, true, false,
       "▸▸ agent mode on · computer tools are not available on this machine · /help for commands\n\n"},
      {true, false, false, "▸▸ agent mode on · /help for commands\n\n"},
  };
  for (const auto& c : cases) {
    const std::string text = header(configWith("m", c.tools, c.computer), true, c.available);
    EXPECT_TRUE(text.ends_with("     ╚═╝      \n\n" + std::string(c.line))) << text;
  }
}

// No record and a record of zeros both print nothing, not even a line feed. The last case shows
// the order of the fields: input, output, total.
TEST(UsageLine, ShowsTheCountsOfAUsedRequest) {
  ColourScope colour(true);
  const auto line = [](std::optional<Usage> usage) {
    stringSink sink;
    printUsageLine(usage, sink);
    return sink.text();
  };
  EXPECT_EQ(line(std::nullopt), "");
  EXPECT_EQ(line(Usage{0, 0, 0}), "");
  EXPECT_EQ(line(Usage{1000, 234, 1234}), styled("{dim}  1,234 tokens · 1,000 in · 234 out{/}\n"));
}

// Sets COLUMNS for the length of the call, so the expected width does not depend on the terminal
// the tests run in.
std::string footer(std::optional<Usage> usage, std::optional<usageResponse> account, const char* columns) {
  test::ScopedEnv width{{{"COLUMNS", columns}}};
  stringSink sink;
  printFooter(usage, account, sink);
  return sink.text();
}

usageResponse account(std::int64_t left, std::int64_t bonus) {
  usageResponse response;
  response.TotalLeft = left;
  response.Bonus = bonus;
  return response;
}

// Appends in a loop because the dash is three bytes in UTF-8 and cannot be a repeated char. A zero
// or negative count gives an empty string.
std::string dashes(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "─";
  return text;
}

// The label is 35 characters wide, so 60 columns leave 25 dashes, 80 leave 45 and 400 leave 365.
// The line feed is the one character more.
TEST(Footer, FillsTheTerminalWidthExactly) {
  ColourScope colour(false);
  const std::string label = "  ── 1,234 tokens · 5,000,000 left ";
  const int labelWidth = static_cast<int>(utf8::length(label));
  for (const char* columns : {"60", "80", "400"}) {
    const std::string line = footer(Usage{1000, 234, 1234}, account(5000000, 0), columns);
    EXPECT_EQ(line, label + dashes(std::stoi(columns) - labelWidth) + "\n");
    EXPECT_EQ(utf8::length(line), static_cast<std::size_t>(std::stoi(columns)) + 1);
  }
}

// A zero total drops the token part and a zero bonus is left out, but a balance of zero is still
// shown. With all three parts the label takes 41 columns, which leaves 9 dashes of 50.
TEST(Footer, PartsFollowTheRecordsGiven) {
  ColourScope colour(false);
  const struct {
    std::optional<Usage> usage;
    std::optional<usageResponse> account;
    const char* label;  // empty: no line at all
  } cases[] = {
      {std::nullopt, std::nullopt, ""},
      {Usage{0, 0, 0}, std::nullopt, ""},
      {Usage{1, 1, 2}, std::nullopt, "  ── 2 tokens "},
      {std::nullopt, account(5000000, 0), "  ── 5,000,000 left "},
      {Usage{0, 0, 0}, account(0, 0), "  ── 0 left "},
      {Usage{10, 2, 12}, account(700, 25000), "  ── 12 tokens · 700 left · 25,000 bonus "},
  };
  for (const auto& c : cases) {
    const std::string line = footer(c.usage, c.account, "50");
    if (std::string_view(c.label).empty()) {
      EXPECT_EQ(line, "");
    } else {
      EXPECT_EQ(line, c.label + dashes(50 - static_cast<int>(utf8::length(c.label))) + "\n");
    }
  }
}

// Text that does not fit is written whole, neither cut nor wrapped, and keeps the blank that would
// stand before the dashes.
TEST(Footer, TextWiderThanTheTerminalGetsNoDashes) {
  ColourScope colour(true);
  const std::string line = footer(Usage{0, 0, 9000000000000000000}, account(9000000000000000000, 1000000000000), "40");
  EXPECT_EQ(line, styled("{dim}  ── 9,000,000,000,000,000,000 tokens · 9,000,000,000,000,000,000 left · "
                         "1,000,000,000,000 bonus {/}\n"));
}

TEST(Footer, DashesNeverGoBelowZero) {
  ColourScope colour(false);
  // Label widths 37, 38 and 39 on a 40-column terminal.
  const struct {
    std::int64_t left;
    std::size_t lineWidth;
    // Counting the blank after "left", the text takes 39, 40 and 41 columns, so the room for
    // dashes is 1, 0 and -1. The last must act as zero: a negative count turned into an unsigned
    // size would be huge.
    std::size_t dashCount;
  } cases[] = {{1000000000000, 40, 1}, {10000000000000, 40, 0}, {100000000000000, 41, 0}};
  for (const auto& c : cases) {
    const std::string line = footer(Usage{0, 0, 1}, account(c.left, 0), "40");
    EXPECT_EQ(utf8::length(line) - 1, c.lineWidth) << line;
    EXPECT_TRUE(line.ends_with(" left " + dashes(static_cast<int>(c.dashCount)) + "\n")) << line;
  }
}

std::string toolCall(std::string name, std::string arguments) {
  ToolCall call;
  call.Function.Name = std::move(name);
  call.Function.Arguments = std::move(arguments);
  stringSink sink;
  printToolCall(call, sink);
  return sink.text();
}

TEST(ToolCallLine, GoldenWithColour) {
  ColourScope colour(true);
  EXPECT_EQ(toolCall("read_file", "  {\"path\":\"a.txt\"}\n"),
            styled("\n{lime}⏺{/} {ink}read_file{/} {dim}{\"path\":\"a.txt\"}{/}\n"));
}

// The limit counts bytes, and the ellipsis appears when something was cut: 180 bytes pass whole,
// 200 lose 20. In the third case 179 letters and two é of two bytes each make 183; byte 180 is the
// first half of an é, so 179 remain.
TEST(ToolCallLine, ArgumentsCutAfter180Bytes) {
  ColourScope colour(false);
  const std::string exact(180, 'a');
  EXPECT_EQ(toolCall("f", exact), "\n⏺ f " + exact + "\n");
  EXPECT_EQ(toolCall("f", std::string(200, 'b')), "\n⏺ f " + std::string(180, 'b') + "…\n");
  // A cut inside a character backs off to the character's start.
  EXPECT_EQ(toolCall("f", std::string(179, 'c') + "éé"), "\n⏺ f " + std::string(179, 'c') + "…\n");
  EXPECT_EQ(toolCall("f", ""), "\n⏺ f \n");
}

std::string toolResult(bool ok, std::string_view text) {
  stringSink sink;
  printToolResult(ok, text, sink);
  return sink.text();
}

// Lines are styled and reset one by one, and those after the first are indented by four blanks to
// stand under the text beside the mark.
TEST(ToolResultLines, GoldenWithColour) {
  ColourScope colour(true);
  EXPECT_EQ(toolResult(true, "one\ntwo\n"), styled("{lime}  ✓{/} {dim}one{/}\n    {dim}two{/}\n"));
  EXPECT_EQ(toolResult(false, "denied"), styled("{coral}  ✗{/} {dim}denied{/}\n"));
}

// The line feed that ends the text opens no further line: ten lines give eight and "2 more", not
// 3. Exactly eight need no note, and nine get the singular form.
TEST(ToolResultLines, EightLinesAtMost) {
  ColourScope colour(false);
  const std::string ten = "l1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9\nl10\n";
  EXPECT_EQ(toolResult(true, ten),
            "  ✓ l1\n    l2\n    l3\n    l4\n    l5\n    l6\n    l7\n    l8\n    … 2 more lines\n");
  EXPECT_EQ(toolResult(true, "l1\nl2\nl3\nl4\nl5\nl6\nl7\nl8"),
            "  ✓ l1\n    l2\n    l3\n    l4\n    l5\n    l6\n    l7\n    l8\n");
  EXPECT_EQ(toolResult(true, "l1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9"),
            "  ✓ l1\n    l2\n    l3\n    l4\n    l5\n    l6\n    l7\n    l8\n    … 1 more line\n");
}

// Line feeds at the end are dropped, while a blank line inside stays as its bare indent. Empty
// text still gets its mark, so a failure without output remains visible.
TEST(ToolResultLines, TrailingLineFeedsAndEmptyText) {
  ColourScope colour(false);
  EXPECT_EQ(toolResult(true, "done\n\n\n"), "  ✓ done\n");
  EXPECT_EQ(toolResult(false, ""), "  ✗ \n");
  EXPECT_EQ(toolResult(true, "a\n\nb"), "  ✓ a\n    \n    b\n");
  // Output of a command cannot drive the terminal.
  EXPECT_EQ(toolResult(true, "\x1b[2Jcleared"), "  ✓ ␛[2Jcleared\n");
  // Windows line ends end lines; a carriage return inside a line is shown.
  EXPECT_EQ(toolResult(true, "50%\r100%\r\ndone\r\n"), "  ✓ 50%␍100%\n    done\n");
}

TEST(ErrorLine, RedMarkerAndMessage) {
  ColourScope colour(true);
  stringSink sink;
  printError(std::nullopt, sink);
  EXPECT_EQ(sink.text(), "");
  printError(Error{"service unavailable"}, sink);
  EXPECT_EQ(sink.text(), styled("{coral}⏺ {/}{coral}service unavailable{/}\n"));
}

// The message holds the sequence that sets a window title. ESC and BEL come out as picture
// characters, and the rest prints as plain text.
TEST(ErrorLine, MessageFromTheServiceCannotDriveTheTerminal) {
  ColourScope colour(false);
  stringSink sink;
  printError(Error{"bad\x1b]2;owned\x07"}, sink);
  EXPECT_EQ(sink.text(), "⏺ bad␛]2;owned␇\n");
}

}  // namespace
}  // namespace tolvo
