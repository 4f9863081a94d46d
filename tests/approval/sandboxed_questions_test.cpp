// The gate's questions about the command sandbox: a command the sandbox
// confines in auto goes ahead without a question unless a rule denies it,
// and a command run again outside the sandbox is let out only by an answer
// to that question itself.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "approval/approval_gate.h"
#include "support/approval_fixtures.h"

namespace tolvo {
namespace {

using choice = approvalAnswer::choice;

TEST(SandboxedQuestions, AConfinedCommandGoesAheadWithoutAQuestionAndIsShown) {
  approvalGate gate = test::gateFromSettings("{}");
  test::listAsker user;
  EXPECT_TRUE(gate.decide(test::commandQuestion(approvalKind::command, "make", true), user));
  EXPECT_TRUE(user.asked.empty());
  EXPECT_EQ(user.told, std::vector<std::string>{"make: runs in the sandbox"});
}

TEST(SandboxedQuestions, ADenyRuleStillRefusesAConfinedCommand) {
  approvalGate gate = test::gateFromSettings(R"({"deny": ["rm"]})");
  test::listAsker user;
  const approvalVerdict verdict = gate.decide(test::commandQuestion(approvalKind::command, "rm -rf build", true), user);
  EXPECT_FALSE(verdict);
  EXPECT_EQ(verdict.refusingRule, "rm");
  EXPECT_TRUE(user.asked.empty());
}

TEST(SandboxedQuestions, TheSameCommandUnflaggedIsAsked) {
  approvalGate gate = test::gateFromSettings("{}");
  test::listAsker user;
  EXPECT_FALSE(gate.decide(test::commandQuestion(approvalKind::command, "make", false), user));
  EXPECT_EQ(user.asked.size(), 1u);
}

TEST(SandboxedQuestions, NeitherAnAllowRuleNorAlwaysAtTheCommandLetsItOut) {
  approvalGate allowing = test::gateFromSettings(R"({"allow": ["make"]})");
  test::listAsker user;
  user.answers = {{choice::no}};
  EXPECT_TRUE(allowing.decide(test::commandQuestion(approvalKind::command, "make install", false), user));
  EXPECT_FALSE(allowing.decide(test::commandQuestion(approvalKind::unconfinedCommand, "make install", false), user));
  EXPECT_EQ(user.asked, std::vector<std::string>{"make install"});

  approvalGate plain = test::gateFromSettings("{}");
  test::listAsker other;
  other.answers = {{choice::always}, {choice::no}};
  EXPECT_TRUE(plain.decide(test::commandQuestion(approvalKind::command, "make test", false), other));
  EXPECT_FALSE(plain.decide(test::commandQuestion(approvalKind::unconfinedCommand, "make test", false), other));
  EXPECT_EQ(other.asked, (std::vector<std::string>{"make test", "make test"}));
}

TEST(SandboxedQuestions, AlwaysAtTheRunOutsideHoldsForThatLine) {
  approvalGate gate = test::gateFromSettings("{}");
  test::listAsker user;
  user.answers = {{choice::always}};
  EXPECT_TRUE(gate.decide(test::commandQuestion(approvalKind::unconfinedCommand, "make install", false), user));
  EXPECT_TRUE(gate.decide(test::commandQuestion(approvalKind::unconfinedCommand, "make install", false), user));
  EXPECT_FALSE(gate.decide(test::commandQuestion(approvalKind::unconfinedCommand, "make", false), user));
  EXPECT_EQ(user.asked.size(), 2u);
  // An answer to the run outside is no answer to the command itself.
  EXPECT_FALSE(gate.decide(test::commandQuestion(approvalKind::command, "make install", false), user));
}

}  // namespace
}  // namespace tolvo
