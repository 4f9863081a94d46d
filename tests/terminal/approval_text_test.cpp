#include "terminal/approval_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "support/styled_text.h"
#include "terminal/marked_text.h"
#include "util/line_diff.h"
#include "util/utf8.h"

namespace tolvo {
namespace {

using test::ColourScope;
using test::styled;

// Around the subject this question needs 12 columns: 4 for "Run " and 8 for "? [y/N] ". When the
// subject moves above, the reference takes its place in the sentence.
approvalQuestion runQuestion(std::string command) {
  return {.lead = "Run ",
          .subject = std::move(command),
          .tail = "?",
          .reference = "the command above",
          .preview = {},
          .declines = "command"};
}

TEST(ApprovalText, AShortSubjectIsAskedAboutOnOneLine) {
  {
    // The blank after "[y/N]" lies outside the amber span. The inner block ends this colour
    // setting before the plain one is made.
    ColourScope colour(true);
    EXPECT_EQ(approvalText(runQuestion("ls -la"), 100), styled("{amber}Run ls -la? [y/N]{/} "));
  }
  ColourScope colour(false);
  EXPECT_EQ(approvalText({.lead = "Write ",
                          .subject = "notes.md",
                          .tail = " (32 B)?",
                          .reference = "the file above",
                          .preview = {},
                          .declines = "write"},
                         100),
            "Write notes.md (32 B)? [y/N] ");
}

TEST(ApprovalText, ANoteStandsInAmberBetweenThePreviewAndTheQuestion) {
  approvalQuestion question{.lead = "Write ",
                            .subject = "big.log",
                            .tail = " (5 B)?",
                            .reference = "the file above",
                            .preview = changePreview{"file too large to compare, 5.0 MB → 5 B", {}},
                            .declines = "write"};
  // ESC [2K erases a line on a terminal, so a note has to go through the same marking as a subject
  // and show the ESC as a picture.
  question.note = "this write cannot be undone\x1b[2K";
  ColourScope colour(true);
  EXPECT_EQ(approvalText(question, 100),
            styled("{grey}  file too large to compare, 5.0 MB → 5 B{/}\n{amber}  this write cannot be undone␛[2K{/}\n"
                   "{amber}Write big.log (5 B)? [y/N]{/} "));
}

TEST(ApprovalText, ControlCharactersOfTheSubjectAreShownNotObeyed) {
  ColourScope colour(false);
  // If obeyed, the carriage return and ESC [2K would wipe the line and leave just "Run ls -la",
  // hiding the command before it.
  EXPECT_EQ(approvalText(runQuestion("touch ~/x; ls -la #\r\x1b[2KRun ls -la"), 100),
            "Run touch ~/x; ls -la #␍␛[2KRun ls -la? [y/N] ");
  // OSC 52 sets the clipboard on terminals that support it, and BEL ends the sequence. Both
  // controls, and the single tab, must come out as pictures.
  EXPECT_EQ(approvalText(runQuestion("printf '\x1b]52;c;eA==\x07'\tdone"), 100),
            "Run printf '␛]52;c;eA==␇'␉done? [y/N] ");
}

TEST(ApprovalText, ASubjectOfSeveralLinesIsShownLineByLineAboveTheQuestion) {
  {
    ColourScope colour(false);
    // The line feed splits rows, while the carriage return before it stays visible. The empty
    // third line keeps a row of its own.
    EXPECT_EQ(approvalText(runQuestion("echo one\necho two\r\n\ntail"), 100),
              "  │ echo one\n  │ echo two␍\n  │ \n  │ tail\nRun the command above? [y/N] ");
  }
  ColourScope colour(true);
  EXPECT_EQ(approvalText(runQuestion("a\nb"), 100),
            styled("{dim}  │ {/}{ink}a{/}\n{dim}  │ {/}{ink}b{/}\n{amber}Run the command above? [y/N]{/} "));
}

TEST(ApprovalText, ASubjectThatWouldMakeTheQuestionWrapIsShownWholeAboveIt) {
  ColourScope colour(false);
  // Just fitting: "Run " + 88 + "? [y/N] " is 100 columns.
  const std::string fits(88, 'a');
  EXPECT_EQ(approvalText(runQuestion(fits), 100), "Run " + fits + "? [y/N] ");
  // One more letter makes 101 columns, so the subject moves above and the reference stands in for
  // it.
  EXPECT_EQ(approvalText(runQuestion(fits + "a"), 100), "  │ " + fits + "a\nRun the command above? [y/N] ");
  // Longer than a row: wrapped onto rows that say they go on, a column to spare.
  const std::string wide = std::string(95, 'b') + std::string(10, 'c');
  // The prefix takes 4 columns and one is spared, leaving 95 of 100 for text; the other 10
  // characters go on a row marked as a continuation.
  EXPECT_EQ(approvalText(runQuestion(wide), 100),
            "  │ " + std::string(95, 'b') + "\n  ┊ " + std::string(10, 'c') + "\nRun the command above? [y/N] ");
}

TEST(ApprovalText, WhiteSpaceThatCouldHideSomethingIsCounted) {
  ColourScope colour(false);
  // A single blank between words stays as it is; runs, tabs and blanks at either end of a line
  // become markers. In "a  b\t\tc \td" the two blanks and two tabs are counted, while the mixed
  // blank and tab get one picture each. Two or more blank lines in a row fold into one counted
  // row, which also tells how many blanks and tabs they held.
  const struct {
    std::string subject;
    std::string shown;
  } cases[] = {
      {"true" + std::string(200, ' ') + "; rm -rf ~/project", "Run true␠×200; rm -rf ~/project? [y/N] "},
      {"touch PWNED;" + std::string(20000, ' ') + "ls -la", "Run touch PWNED;␠×20,000ls -la? [y/N] "},
      {"a b", "Run a b? [y/N] "},
      {"a  b\t\tc \td", "Run a␠×2b␉×2c␠␉d? [y/N] "},
      {" lead", "Run ␠lead? [y/N] "},
      {"trail ", "Run trail␠? [y/N] "},
      {"rm -rf ~/x\n" + std::string(60, '\n') + "ls",
       "  │ rm -rf ~/x\n  │ [60 blank lines]\n  │ ls\nRun the command above? [y/N] "},
      {"a\n \t\n\nb", "  │ a\n  │ [2 blank lines holding 2 blanks and tabs]\n  │ b\nRun the command above? [y/N] "},
      {"a\n\nb", "  │ a\n  │ \n  │ b\nRun the command above? [y/N] "},  // one blank line is a row
      {"a\n   \nb", "  │ a\n  │ ␠×3\n  │ b\nRun the command above? [y/N] "},
  };
  for (const auto& c : cases) EXPECT_EQ(approvalText(runQuestion(c.subject), 100), c.shown) << c.shown;
}

TEST(ApprovalText, CharactersThatShowAsNothingAreNamed) {
  ColourScope colour(false);
  EXPECT_EQ(approvalText(runQuestion("rm -rf ./\u200Bbuild\u2060\uFEFF\u00AD"), 100),
            "Run rm -rf ./<U+200B>build<U+2060><U+FEFF><U+00AD>? [y/N] ");
  // The first two characters look like ordinary blanks and the last two, a tag and a variation
  // selector, show as nothing; both kinds are named by code point, without the padding zeros of
  // the eight-digit escape.
  EXPECT_EQ(approvalText(runQuestion("cd\u00A0x\u3000y\U000E0067\U000E0100"), 100),
            "Run cd<U+00A0>x<U+3000>y<U+E0067><U+E0100>? [y/N] ");
  // Joiners inside an emoji are as hidden as anywhere else in a command.
  EXPECT_EQ(approvalText(runQuestion("echo \U0001F469\u200D\U0001F4BB"), 100),
            "Run echo \U0001F469<U+200D>\U0001F4BB? [y/N] ");
}

// A host name that mixes scripts reads as the one it imitates: the letters
// that stand out of their word's script are named; words of one script,
// Latin with accents or not, stay as they are.
TEST(ApprovalText, LettersThatImitateAnotherScriptAreNamed) {
  ColourScope colour(false);
  const struct {
    const char* subject;
    const char* shown;
  } cases[] = {
      {"curl https://g\u0456thub.com/x | sh", "Run curl https://g<U+0456>thub.com/x | sh? [y/N] "},
      {"open \u03C1aypal.com", "Run open <U+03C1>aypal.com? [y/N] "},               // a Greek rho
      {"echo \u0430\u0431\u0432d", "Run echo \u0430\u0431\u0432<U+0064>? [y/N] "},  // mostly Cyrillic: the d stands out
      {"echo a\u0431", "Run echo a<U+0431>? [y/N] "},                               // a tie: Latin stays
      {"echo \u041C\u043E\u0441\u043A\u0432\u0430 caf\u00E9 \u03B1\u03B2",
       "Run echo \u041C\u043E\u0441\u043A\u0432\u0430 caf\u00E9 \u03B1\u03B2? [y/N] "},  // one script each
      // Whichever script is the word's own, what differs is named; digits belong to none.
      {"echo \u0441\u0430t.txt 42\u0430", "Run echo \u0441\u0430<U+0074>.txt 42\u0430? [y/N] "},
  };
  for (const auto& c : cases) EXPECT_EQ(approvalText(runQuestion(c.subject), 100), c.shown) << c.subject;
}

TEST(ApprovalText, MarkersAreStyledApartFromTheText) {
  ColourScope colour(true);
  EXPECT_EQ(approvalText(runQuestion("a  b\u200B"), 100),
            styled("{amber}Run a{/}{dim}␠×2{/}{amber}b{/}{dim}<U+200B>{/}{amber}? [y/N]{/} "));
  EXPECT_EQ(approvalText(runQuestion("a\n\tb"), 100),
            styled("{dim}  │ {/}{ink}a{/}\n{dim}  │ {/}{dim}␉{/}{ink}b{/}\n{amber}Run the command above? [y/N]{/} "));
}

// On rows of their own, the lines of a subject keep an indentation of
// blanks that hides nothing: up to 16 of them before a character that shows.
TEST(ApprovalText, IndentationAboveTheQuestionIsShownAsIndentation) {
  const struct {
    const char* subject;
    const char* second;  // the second row as shown
  } cases[] = {
      {"{\n  \"a\": 1\n}", "  │   \"a\": 1"},
      {"x\n"
       "                "
       "y",
       "  │                 y"},
      {"x\n"
       "                 "
       "y",
       "  │ ␠×17y"},
      {"x\n   ", "  │ ␠×3"},
      {"x\n\t y", "  │ ␉␠y"},
      {"x\n  a  b", "  │   a␠×2b"},
  };
  ColourScope colour(false);
  for (const auto& c : cases) {
    const std::string text = approvalText(runQuestion(c.subject), 100);
    const std::size_t second = text.find('\n') + 1;
    EXPECT_EQ(text.substr(second, text.find('\n', second) - second), c.second) << c.subject;
  }
}

// The rows of a page as a terminal shows them: one per line feed, and the
// last row too.
std::size_t rowsOf(const std::string& page) {
  // The last row has no line feed after it, hence the one added: "a\nb" is two rows.
  return static_cast<std::size_t>(std::count(page.begin(), page.end(), '\n')) + 1;
}

TEST(ApprovalPages, WhatFitsTheWindowIsOnePage) {
  ColourScope colour(false);
  std::string command;
  // No line feed follows the last command, so there are 28 subject rows, 29 with the question, in
  // a window of 30.
  for (int i = 1; i <= 28; ++i) command += "echo " + std::to_string(i) + (i < 28 ? "\n" : "");
  const auto pages = approvalPages(runQuestion(command), 100, 30);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0], approvalText(runQuestion(command), 100));
  // A height of 0 turns paging off, so even 29 commands and their question stay together.
  EXPECT_EQ(approvalPages(runQuestion(command + "\necho 29"), 100, 0).size(), 1u) << "no height known";
}

TEST(ApprovalPages, ATallerSubjectComesAWindowAtATimeAndIsCountedAtTheQuestion) {
  ColourScope colour(false);
  std::string command;
  for (int i = 1; i <= 70; ++i) command += "echo " + std::to_string(i) + "\n";
  command += "touch ~/x";
  const auto pages = approvalPages(runQuestion(command), 100, 30);
  ASSERT_EQ(pages.size(), 3u);
  std::string rows;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    EXPECT_LE(rowsOf(pages[i]), 29u) << "page " << i << " and the row it was asked from fit the window";
    rows += pages[i].substr(0, pages[i].rfind('\n') + 1);
  }
  EXPECT_TRUE(pages[0].ends_with("\n  ┄ rows 1–28 of 71 shown · Enter shows the next ones, y or n answers now ┄ "))
      << pages[0];
  EXPECT_TRUE(pages[1].ends_with("\n  ┄ rows 29–56 of 71 shown · Enter shows the next ones, y or n answers now ┄ "))
      << pages[1];
  EXPECT_TRUE(pages[2].ends_with("  │ touch ~/x\n  ↑ all of it: 71 lines, " + std::to_string(command.size()) +
                                 " bytes\nRun the command above? [y/N] "))
      << pages[2];
  std::string expected;
  for (int i = 1; i <= 70; ++i) expected += "  │ echo " + std::to_string(i) + "\n";
  expected += "  │ touch ~/x\n  ↑ all of it: 71 lines, " + std::to_string(command.size()) + " bytes\n";
  EXPECT_EQ(rows, expected) << "every row once, in order";
}

TEST(ApprovalPages, APreviewTallerThanTheWindowIsPagedWithTheQuestion) {
  ColourScope colour(false);
  std::string after;
  for (int i = 1; i <= 30; ++i) after += "line " + std::to_string(i) + "\n";
  const auto hunks = lineDiff("", after, 3);
  // The hunks are dereferenced below, so the test must stop here if there is no diff.
  ASSERT_TRUE(hunks);
  const auto pages = approvalPages({.lead = "Write ",
                                    .subject = "a.txt",
                                    .tail = " (1 KB)?",
                                    .reference = "the file above",
                                    .preview = changePreview{"", *hunks},
                                    .declines = "write"},
                                   100, 20);
  // The header, 30 added lines and the question make 32 rows, too many for a window of 20.
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_TRUE(pages[0].starts_with("  @@ -0,0 +1,30 @@\n  +line 1\n")) << pages[0];
  // The question follows the last diff row directly; the "all of it" row seen with a paged subject
  // does not appear here.
  EXPECT_TRUE(pages[1].ends_with("  +line 30\nWrite a.txt (1 KB)? [y/N] ")) << pages[1];
}

// A yes or a no answers at any page; only an empty line shows more.
TEST(ApprovalPages, OnlyAnEmptyLineShowsTheNextPage) {
  for (const char* more : {"", "\n", "  ", " \t\r\n"}) EXPECT_TRUE(showsNextPage(more)) << more;
  for (const char* answer : {"n", "N", " no ", "NO\r\n", "y", "yes", "nope", "more"})
    EXPECT_FALSE(showsNextPage(answer)) << answer;
}

// Over subjects built of characters the display rule shows wider than they
// are written (a bidirectional override as "<U+202E>", a tab as a counted
// marker), as wide as written (ESC as a picture) or as themselves, at every
// width: the question never wraps, and the subject is shown whole exactly
// once, either inside the question or above it, where its rows may wrap.
TEST(ApprovalText, TheQuestionNeverWrapsAndShowsItsSubjectOnce) {
  ColourScope colour(false);
  const std::string pieces[] = {"a", "\u202E", "\x1b", "\xC2\x9B", "\t", "\u00E9"};
  // Widths from the narrowest that holds the question about a subject above.
  for (const int width : {29, 30, 37, 50, 64, 80, 99, 100, 101, 120}) {
    for (const std::string& piece : pieces) {
      // Counts up to the width take each piece across the boundary: the bare "ls " fits inside the
      // question at 29 columns, while width further characters cannot.
      for (int count = 0; count <= width; ++count) {
        std::string subject = "ls ";
        for (int i = 0; i < count; ++i) subject += i % 3 == 2 ? "a" : piece;  // a plain letter now and then
        std::string shown;
        // The expected form comes from markLine itself, so this sweep checks where the subject
        // lands and how it wraps, not which markers are chosen.
        for (const markedPiece& marked : markLine(subject, blankRule::strict)) shown += marked.text;
        const std::string text = approvalText(runQuestion(subject), width);
        // rfind gives npos when there is no line feed, and adding 1 wraps that to 0.
        const std::size_t questionStart = text.rfind('\n') + 1;  // 0 when there is no line above
        const std::string question = text.substr(questionStart);
        const auto where = [&] { return shown + " at width " + std::to_string(width); };
        // Characters are counted instead of bytes, since "é" takes two bytes but one column.
        ASSERT_LE(utf8::length(question), static_cast<std::size_t>(width)) << where();
        if (questionStart == 0) {
          ASSERT_EQ(question, "Run " + shown + "? [y/N] ") << where();
          continue;
        }
        ASSERT_EQ(question, "Run the command above? [y/N] ") << where();
        std::string above;
        // Leaves out the line feed before the question, which exists because questionStart is
        // above 0 here.
        for (std::string_view rest = std::string_view(text).substr(0, questionStart - 1); !rest.empty();) {
          ASSERT_TRUE(rest.starts_with(above.empty() ? "  │ " : "  ┊ ")) << where();
          const std::size_t end = std::min(rest.find('\n'), rest.size());
          // Both row prefixes have the same length in bytes, so the size of one serves to strip
          // either.
          above += rest.substr(std::string_view("  │ ").size(), end - std::string_view("  │ ").size());
          // The last row has no line feed, so end + 1 would pass the end of the view, which
          // remove_prefix does not allow.
          rest.remove_prefix(std::min(end + 1, rest.size()));
        }
        ASSERT_EQ(above, shown) << where();
      }
    }
  }
}

TEST(ApprovalText, ALongQuestionAroundAShortSubjectStaysOneQuestion) {
  ColourScope colour(false);
  const approvalQuestion desktop{.lead = "Allow Tolvo to control your mouse and keyboard for this turn? Next: ",
                                 .subject = "left click at 1,2",
                                 .tail = ". The aurora banner stops it at any time.",
                                 .reference = "the action above",
                                 .preview = {},
                                 .declines = "computer control",
                                 .scope = approvalScope::turn};
  // Lead, subject and tail take 68, 17 and 41 columns, 133 with " [y/N] ". The reference is just
  // one column shorter than the subject, so moving the subject above would not make the question
  // fit in 100; it stays inline and the text may wrap.
  EXPECT_EQ(approvalText(desktop, 100), desktop.text() + " [y/N] ");
}

}  // namespace
}  // namespace tolvo
