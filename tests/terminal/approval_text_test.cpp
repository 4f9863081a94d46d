#include "terminal/approval_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "support/styled_text.h"
#include "terminal/visible_text.h"
#include "util/utf8.h"

namespace tolvo {
namespace {

using test::ColourScope;
using test::styled;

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
  question.note = "this write cannot be undone\x1b[2K";
  ColourScope colour(true);
  EXPECT_EQ(approvalText(question, 100),
            styled("{grey}  file too large to compare, 5.0 MB → 5 B{/}\n{amber}  this write cannot be undone␛[2K{/}\n"
                   "{amber}Write big.log (5 B)? [y/N]{/} "));
}

TEST(ApprovalText, ControlCharactersOfTheSubjectAreShownNotObeyed) {
  ColourScope colour(false);
  EXPECT_EQ(approvalText(runQuestion("touch ~/x; ls -la #\r\x1b[2KRun ls -la"), 100),
            "Run touch ~/x; ls -la #␍␛[2KRun ls -la? [y/N] ");
  EXPECT_EQ(approvalText(runQuestion("printf '\x1b]52;c;eA==\x07'\tdone"), 100),
            "Run printf '␛]52;c;eA==␇'␉done? [y/N] ");
}

TEST(ApprovalText, ASubjectOfSeveralLinesIsShownLineByLineAboveTheQuestion) {
  {
    ColourScope colour(false);
    EXPECT_EQ(approvalText(runQuestion("echo one\necho two\r\n\ntail"), 100),
              "  │ echo one\n  │ echo two␍\n  │ \n  │ tail\nRun the command above? [y/N] ");
  }
  ColourScope colour(true);
  EXPECT_EQ(approvalText(runQuestion("a\nb"), 100),
            styled("{dim}  │ {/}{ink}a{/}\n{dim}  │ {/}{ink}b{/}\n{amber}Run the command above? [y/N]{/} "));
}

TEST(ApprovalText, ASubjectThatWouldMakeTheQuestionWrapIsShownWholeAboveIt) {
  ColourScope colour(false);
  const std::string padded = "true" + std::string(200, ' ') + "; rm -rf ~/project";
  EXPECT_EQ(approvalText(runQuestion(padded), 100), "  │ " + padded + "\nRun the command above? [y/N] ");
  // Just fitting: "Run " + 88 + "? [y/N] " is 100 columns.
  const std::string fits(88, 'a');
  EXPECT_EQ(approvalText(runQuestion(fits), 100), "Run " + fits + "? [y/N] ");
  EXPECT_EQ(approvalText(runQuestion(fits + "a"), 100), "  │ " + fits + "a\nRun the command above? [y/N] ");
}

// Over subjects built of characters the display rule shows wider than they
// are written (a bidirectional override as "<U+202E>"), as wide as written
// (ESC as a picture) or as themselves, at every width: the question never
// wraps, and the subject is shown whole exactly once, either inside the
// question or above it.
TEST(ApprovalText, TheQuestionNeverWrapsAndShowsItsSubjectOnce) {
  ColourScope colour(false);
  const std::string pieces[] = {"a", "\u202E", "\x1b", "\xC2\x9B", "\t", "\u00E9"};
  // Widths from the narrowest that holds the question about a subject above.
  for (const int width : {29, 30, 37, 50, 64, 80, 99, 100, 101, 120}) {
    for (const std::string& piece : pieces) {
      for (int count = 0; count <= width; ++count) {
        std::string subject = "ls ";
        for (int i = 0; i < count; ++i) subject += i % 3 == 2 ? "a" : piece;  // a plain letter now and then
        const std::string shown = visibleLine(subject);
        const std::string text = approvalText(runQuestion(subject), width);
        const std::size_t questionStart = text.rfind('\n') + 1;  // 0 when there is no line above
        const std::string question = text.substr(questionStart);
        const auto where = [&] { return shown + " at width " + std::to_string(width); };
        ASSERT_LE(utf8::length(question), static_cast<std::size_t>(width)) << where();
        if (questionStart == 0) {
          ASSERT_EQ(question, "Run " + shown + "? [y/N] ") << where();
          continue;
        }
        ASSERT_EQ(question, "Run the command above? [y/N] ") << where();
        std::string above;
        for (std::string_view rest = std::string_view(text).substr(0, questionStart - 1); !rest.empty();) {
          ASSERT_TRUE(rest.starts_with("  │ ")) << where();
          const std::size_t end = std::min(rest.find('\n'), rest.size());
          above += rest.substr(std::string_view("  │ ").size(), end - std::string_view("  │ ").size());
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
  EXPECT_EQ(approvalText(desktop, 100), desktop.text() + " [y/N] ");
}

}  // namespace
}  // namespace tolvo
