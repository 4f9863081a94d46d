// The gate and the rules on both sides of each of their switches: what an
// answer of one kind lets through, and what it leaves to a question.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "approval/approval_gate.h"
#include "support/approval_fixtures.h"

namespace tolvo {
namespace {

using choice = approvalAnswer::choice;

// Answers from a list; past its end, the question is left unanswered.
class scriptedAsker final : public test::listAsker {
 public:
  // This fallback is a no, so a question that a test did not expect shows up as a refusal and not
  // as a silent pass.
  scriptedAsker() : listAsker({choice::no, {}, true}) {}
};

TEST(ApprovalGateEdges, AlwaysOutsideTheSandboxHoldsForThatCommandOnly) {
  approvalGate gate = test::gateFromSettings("{}");
  scriptedAsker user;
  // One answer for three decisions. The second passes on the remembered "always" without a
  // question, and the third finds the list used up and is refused. That is why asked holds two
  // entries.
  user.answers = {{choice::always}};
  EXPECT_TRUE(gate.decide(test::commandQuestion(approvalKind::unconfinedCommand, "make install"), user));
  EXPECT_TRUE(gate.decide(test::commandQuestion(approvalKind::unconfinedCommand, "make install"), user));
  // The same line confined is a question of its own kind.
  EXPECT_FALSE(gate.decide(test::commandQuestion(approvalKind::command, "make install"), user));
  EXPECT_EQ(user.asked, (std::vector<std::string>{"make install", "make install"}));
}

TEST(ApprovalGateEdges, AlwaysAtACommandLeavesWritesToTheirQuestion) {
  approvalGate gate = test::gateFromSettings("{}");
  scriptedAsker user;
  // Both answers are spent on the command and the tool call. Neither may switch on file changes,
  // so the third decision has to ask and meets the fallback no.
  user.answers = {{choice::always}, {choice::always}};
  EXPECT_TRUE(gate.decide(test::commandQuestion(approvalKind::command, "make"), user));
  EXPECT_FALSE(gate.changesAllowed());
  EXPECT_TRUE(gate.decide(test::commandQuestion(approvalKind::toolCall, "t"), user));
  EXPECT_FALSE(gate.changesAllowed());
  EXPECT_FALSE(gate.decide(test::commandQuestion(approvalKind::fileChange, "a.c"), user));
  EXPECT_EQ(user.asked.size(), 3u);
}

// Both verdicts refuse, and only the unanswered flag tells them apart. A plain no is not
// remembered either: the same command is asked about again.
TEST(ApprovalGateEdges, AQuestionNobodyAnsweredIsSaidToBeUnanswered) {
  approvalGate gate = test::gateFromSettings("{}");
  scriptedAsker user;
  user.answers = {{choice::no}};
  const approvalVerdict declined = gate.decide(test::commandQuestion(approvalKind::command, "make"), user);
  EXPECT_FALSE(declined);
  EXPECT_FALSE(declined.unanswered);
  const approvalVerdict unanswered = gate.decide(test::commandQuestion(approvalKind::command, "make"), user);
  EXPECT_FALSE(unanswered);
  EXPECT_TRUE(unanswered.unanswered);
}

TEST(ApprovalGateEdges, ASandboxedCommandRunsUnlessARuleDeniesIt) {
  // The sandbox replaces the question but not the rules. "make" runs with just a note, "rm x" is
  // refused with neither question nor note, and "make" outside the sandbox is asked about.
  approvalGate gate = test::gateFromSettings(R"({"deny": ["rm"]})");
  scriptedAsker user;
  EXPECT_TRUE(gate.decide(test::commandQuestion(approvalKind::command, "make", true), user));
  EXPECT_FALSE(gate.decide(test::commandQuestion(approvalKind::command, "rm x", true), user));
  EXPECT_FALSE(gate.decide(test::commandQuestion(approvalKind::command, "make"), user));
  EXPECT_EQ(user.asked, (std::vector<std::string>{"make"}));
  EXPECT_EQ(user.told, (std::vector<std::string>{"make: runs in the sandbox"}));

  // A command whose changes are asked about later is told as such.
  approvalQuestion previewed = test::commandQuestion(approvalKind::command, "make", true);
  previewed.changesAsked = true;
  EXPECT_TRUE(gate.decide(previewed, user));
  EXPECT_EQ(user.told.back(), "make: runs in a view of the project");
}

// An unquoted $M or a "?" inside a prefix word can become something else when the shell expands
// it, so the word matches no rule and the user is asked. After the prefix, a quoted "$M" does no
// harm to the match. Quotes around a plain word are removed first, so 'rm' is still denied.
TEST(CommandRuleEdges, APrefixWordMatchesOnlyAsWritten) {
  const commandRules rules = readCommandRules(parseConfig(R"({"allow": ["make", "git status"], "deny": ["rm -rf"]})"),
                                              commandGrammar::posixShell);
  using verdict = ruleDecision::verdict;
  const struct {
    const char* line;
    verdict what;
  } cases[] = {
      {"make", verdict::allow},
      {"make$M x", verdict::ask},
      {"mak? x", verdict::ask},
      {"git status$M", verdict::ask},
      {"git status \"$M\"", verdict::allow},
      {"'rm' -rf x", verdict::deny},
      {"rm -rf$M x", verdict::ask},
      {"make; rm -rf x", verdict::deny},
      {"rm -rf x; make", verdict::deny},
      {"make | git status", verdict::allow},
      {"make | git log", verdict::ask},
      {"git log | make", verdict::ask},
  };
  // In a line of several commands each part is judged: one denied part denies the whole line
  // wherever it stands, and one part without a rule leads to a question. Only a line whose parts
  // are all allowed, such as "make | git status", runs unasked.
  for (const auto& c : cases) EXPECT_EQ(judgeCommand(c.line, rules, commandGrammar::posixShell).what, c.what) << c.line;
}

}  // namespace
}  // namespace tolvo
