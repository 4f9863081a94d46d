// The answers of a run without a terminal to the questions tools ask.
#include "entry/unattended_answers.h"

#include <gtest/gtest.h>

namespace tolvo {
namespace {

approvalQuestion questionFor(std::string declines, approvalScope scope = approvalScope::action) {
  approvalQuestion question;
  question.subject = "the subject";
  question.declines = std::move(declines);
  question.scope = scope;
  return question;
}

TEST(UnattendedAnswers, OnlyWritesAndEditsAreAllowedAndOnlyWithAllowEdits) {
  const struct {
    const char* declines;
    approvalScope scope;
    bool allowEdits;
    bool allowed;
  } cases[] = {
      {"write", approvalScope::action, true, true},          {"edit", approvalScope::action, true, true},
      {"write", approvalScope::action, false, false},        {"edit", approvalScope::action, false, false},
      {"command", approvalScope::action, true, false},       {"command", approvalScope::action, false, false},
      {"MCP tool call", approvalScope::action, true, false}, {"computer control", approvalScope::turn, true, false},
      {"write", approvalScope::turn, true, false},  // never a standing yes
      {"undo", approvalScope::action, true, false},          {"", approvalScope::action, true, false},
  };
  for (const auto& c : cases) {
    const unattendedAnswer answer = answerUnattended(questionFor(c.declines, c.scope), {.allowEdits = c.allowEdits});
    EXPECT_EQ(answer.allowed, c.allowed) << c.declines << " " << c.allowEdits;
    if (answer.allowed) {
      EXPECT_EQ(answer.by, "allow-edits");
      EXPECT_EQ(answer.reason, "");
    } else {
      EXPECT_EQ(answer.by, "");
      EXPECT_EQ(answer.reason, "nobody to ask in a run without a terminal");
    }
  }
}

TEST(UnattendedAnswers, TheRefusalTellsTheModelWhoDeclined) {
  const toolResult refusal = unattendedRefusal(questionFor("command"));
  EXPECT_FALSE(refusal.ok);
  EXPECT_EQ(refusal.text, "This command was declined: nobody to ask in a run without a terminal.");
}

}  // namespace
}  // namespace tolvo
