// The gate's questions about the command sandbox: a command the sandbox
// confines in auto goes ahead without a question unless a rule denies it,
// and a command run again outside the sandbox is let out only by an answer
// to that question itself.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "approval/approval_gate.h"

namespace tolvo {
namespace {

using choice = approvalAnswer::choice;

class countingAsker final : public approvalAsker {
 public:
  approvalAnswer ask(const approvalQuestion& question) override {
    asked.push_back(question.subject);
    if (answers.empty()) return {};
    approvalAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void tell(const approvalQuestion& question, std::string_view why) override {
    told.push_back(question.subject + ": " + std::string(why));
  }

  std::deque<approvalAnswer> answers;
  std::vector<std::string> asked, told;
};

approvalQuestion sandboxQuestion(approvalKind kind, std::string subject, bool sandboxed) {
  approvalQuestion q;
  q.subject = std::move(subject);
  q.kind = kind;
  q.declines = "command";
  q.sandboxed = sandboxed;
  return q;
}

approvalGate rulesGate(std::string_view settings) {
  return approvalGate(readCommandRules(parseConfig(settings), commandGrammar::posixShell), commandGrammar::posixShell);
}

TEST(SandboxedQuestions, AConfinedCommandGoesAheadWithoutAQuestionAndIsShown) {
  approvalGate gate = rulesGate("{}");
  countingAsker user;
  EXPECT_TRUE(gate.decide(sandboxQuestion(approvalKind::command, "make", true), user));
  EXPECT_TRUE(user.asked.empty());
  EXPECT_EQ(user.told, std::vector<std::string>{"make: runs in the sandbox"});
}

TEST(SandboxedQuestions, ADenyRuleStillRefusesAConfinedCommand) {
  approvalGate gate = rulesGate(R"({"deny": ["rm"]})");
  countingAsker user;
  const approvalVerdict verdict = gate.decide(sandboxQuestion(approvalKind::command, "rm -rf build", true), user);
  EXPECT_FALSE(verdict);
  EXPECT_EQ(verdict.refusingRule, "rm");
  EXPECT_TRUE(user.asked.empty());
}

TEST(SandboxedQuestions, TheSameCommandUnflaggedIsAsked) {
  approvalGate gate = rulesGate("{}");
  countingAsker user;
  EXPECT_FALSE(gate.decide(sandboxQuestion(approvalKind::command, "make", false), user));
  EXPECT_EQ(user.asked.size(), 1u);
}

TEST(SandboxedQuestions, NeitherAnAllowRuleNorAlwaysAtTheCommandLetsItOut) {
  approvalGate allowing = rulesGate(R"({"allow": ["make"]})");
  countingAsker user;
  user.answers = {{choice::no}};
  EXPECT_TRUE(allowing.decide(sandboxQuestion(approvalKind::command, "make install", false), user));
  EXPECT_FALSE(allowing.decide(sandboxQuestion(approvalKind::unconfinedCommand, "make install", false), user));
  EXPECT_EQ(user.asked, std::vector<std::string>{"make install"});

  approvalGate plain = rulesGate("{}");
  countingAsker other;
  other.answers = {{choice::always}, {choice::no}};
  EXPECT_TRUE(plain.decide(sandboxQuestion(approvalKind::command, "make test", false), other));
  EXPECT_FALSE(plain.decide(sandboxQuestion(approvalKind::unconfinedCommand, "make test", false), other));
  EXPECT_EQ(other.asked, (std::vector<std::string>{"make test", "make test"}));
}

TEST(SandboxedQuestions, AlwaysAtTheRunOutsideHoldsForThatLine) {
  approvalGate gate = rulesGate("{}");
  countingAsker user;
  user.answers = {{choice::always}};
  EXPECT_TRUE(gate.decide(sandboxQuestion(approvalKind::unconfinedCommand, "make install", false), user));
  EXPECT_TRUE(gate.decide(sandboxQuestion(approvalKind::unconfinedCommand, "make install", false), user));
  EXPECT_FALSE(gate.decide(sandboxQuestion(approvalKind::unconfinedCommand, "make", false), user));
  EXPECT_EQ(user.asked.size(), 2u);
  // An answer to the run outside is no answer to the command itself.
  EXPECT_FALSE(gate.decide(sandboxQuestion(approvalKind::command, "make install", false), user));
}

}  // namespace
}  // namespace tolvo
