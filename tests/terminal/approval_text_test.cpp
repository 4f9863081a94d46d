#include "terminal/approval_text.h"

#include <gtest/gtest.h>

#include "support/styled_text.h"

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
