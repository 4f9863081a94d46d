#include "approval/approval_gate.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace tolvo {
namespace {

using choice = approvalAnswer::choice;

TEST(ApprovalAnswers, TypedLinesReadAsYesNoAlwaysOrAReason) {
  struct answerCase {
    std::string typed;
    choice given;
    std::string reason;
  };
  const answerCase cases[] = {
      {"y", choice::yes, ""},
      {" YES \n", choice::yes, ""},
      {"a", choice::always, ""},
      {"Always", choice::always, ""},
      {"n", choice::no, ""},
      {"No", choice::no, ""},
      {"", choice::no, ""},
      {"  \n", choice::no, ""},
      {"ye", choice::no, "ye"},
      {"not rm -rf build, use another folder\n", choice::no, "not rm -rf build, use another folder"},
      {std::string(2000, 'x'), choice::no, std::string(2000, 'x')},
      {std::string(1999, 'x'), choice::no, std::string(1999, 'x')},
      {std::string(2001, 'x'), choice::no, std::string(2000, 'x') + "…"},
      // Cut where a character begins, never inside it.
      {std::string(1999, 'x') + "é", choice::no, std::string(1999, 'x') + "…"},
  };
  for (const answerCase& c : cases) {
    const approvalAnswer answer = readAnswer(c.typed);
    EXPECT_EQ(answer.given, c.given) << c.typed;
    EXPECT_EQ(answer.reason, c.reason) << c.typed;
  }
}

// Answers from a list and keeps what it was asked and told.
class listAsker final : public approvalAsker {
 public:
  approvalAnswer ask(const approvalQuestion& question) override {
    asked.push_back(question.subject);
    notes.push_back(question.note);
    if (answers.empty()) return {};
    approvalAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void tell(const approvalQuestion& question, std::string_view why) override {
    told.push_back(question.subject + ": " + std::string(why));
  }

  std::deque<approvalAnswer> answers;
  std::vector<std::string> asked, notes, told;
};

approvalQuestion question(approvalKind kind, std::string subject) {
  approvalQuestion q;
  q.subject = std::move(subject);
  q.kind = kind;
  q.declines = "command";
  return q;
}

approvalGate gateWith(std::string_view settings) {
  return approvalGate(readCommandRules(parseConfig(settings), commandGrammar::posixShell), commandGrammar::posixShell);
}

TEST(ApprovalGate, AlwaysAtACommandHoldsForThatLineOnly) {
  approvalGate gate = gateWith("{}");
  listAsker user;
  user.answers = {{choice::always}, {choice::no}};
  EXPECT_TRUE(gate.decide(question(approvalKind::command, "make test"), user));
  EXPECT_TRUE(gate.decide(question(approvalKind::command, "make test"), user));
  EXPECT_FALSE(gate.decide(question(approvalKind::command, "make install"), user));
  EXPECT_EQ(user.asked, (std::vector<std::string>{"make test", "make install"}));
  EXPECT_EQ(user.told, (std::vector<std::string>{"make test: you answered always to it in this session"}));
  ASSERT_EQ(gate.standing().size(), 1u);
  EXPECT_EQ(gate.standing().front().second, "make test");
}

TEST(ApprovalGate, AYesHoldsForOneQuestion) {
  approvalGate gate = gateWith("{}");
  listAsker user;
  user.answers = {{choice::yes}, {choice::no}};
  EXPECT_TRUE(gate.decide(question(approvalKind::command, "make"), user));
  EXPECT_FALSE(gate.decide(question(approvalKind::command, "make"), user));
  EXPECT_EQ(user.asked.size(), 2u);
  EXPECT_TRUE(gate.standing().empty());
}

TEST(ApprovalGate, AlwaysAtAWriteAllowsEveryLaterChangeAndShowsIt) {
  approvalGate gate = gateWith("{}");
  listAsker user;
  user.answers = {{choice::always}};
  EXPECT_TRUE(gate.decide(question(approvalKind::fileChange, "a.c"), user));
  EXPECT_TRUE(gate.decide(question(approvalKind::fileChange, "b.c"), user));
  EXPECT_TRUE(gate.changesAllowed());
  EXPECT_EQ(user.asked, (std::vector<std::string>{"a.c"}));
  EXPECT_EQ(user.told, (std::vector<std::string>{"b.c: writes and edits are allowed for this session"}));
  // Commands still ask.
  EXPECT_FALSE(gate.decide(question(approvalKind::command, "make"), user));
  EXPECT_EQ(user.asked.size(), 2u);
}

TEST(ApprovalGate, AlwaysAtAToolCallHoldsForTheSameToolAndArguments) {
  approvalGate gate = gateWith("{}");
  listAsker user;
  user.answers = {{choice::always}};
  const std::string call = "the tool t of the MCP server s with the arguments\n{\"a\": 1}";
  EXPECT_TRUE(gate.decide(question(approvalKind::toolCall, call), user));
  EXPECT_TRUE(gate.decide(question(approvalKind::toolCall, call), user));
  EXPECT_FALSE(gate.decide(question(approvalKind::toolCall, call + " "), user));
  EXPECT_EQ(user.asked.size(), 2u);
}

TEST(ApprovalGate, AlwaysAtDesktopControlIsAYesForThatQuestion) {
  approvalGate gate = gateWith("{}");
  listAsker user;
  user.answers = {{choice::always}, {choice::no}};
  EXPECT_TRUE(gate.decide(question(approvalKind::desktop, "click"), user));
  EXPECT_FALSE(gate.decide(question(approvalKind::desktop, "click"), user));
  EXPECT_TRUE(gate.standing().empty());
}

TEST(ApprovalGate, ANoCarriesTheUsersReason) {
  approvalGate gate = gateWith("{}");
  listAsker user;
  user.answers = {{choice::no, "use another folder"}};
  const approvalVerdict verdict = gate.decide(question(approvalKind::command, "rm -rf build"), user);
  EXPECT_FALSE(verdict);
  EXPECT_EQ(verdict.reason, "use another folder");
  EXPECT_EQ(declinedResult(question(approvalKind::command, "rm -rf build"), verdict).text,
            "The user declined this command. Ask before trying again. The user's reason: use another folder");
}

TEST(ApprovalGate, RulesDecideCommandsBeforeAnyQuestion) {
  approvalGate gate = gateWith(R"({"allow": ["make", "git status"], "deny": ["rm"]})");
  listAsker user;
  user.answers = {{choice::always}};
  EXPECT_TRUE(gate.decide(question(approvalKind::command, "make && git status"), user));
  const approvalVerdict denied = gate.decide(question(approvalKind::command, "make && rm -rf x"), user);
  EXPECT_FALSE(denied);
  EXPECT_EQ(denied.refusingRule, "rm");
  EXPECT_TRUE(user.asked.empty());
  EXPECT_EQ(user.told, (std::vector<std::string>{"make && git status: allowed by the rule make, git status"}));
  EXPECT_EQ(declinedResult(question(approvalKind::command, "rm"), denied).text,
            "This command was refused without asking the user: the settings' \"deny\" rule \"rm\" forbids it. Do not "
            "try to get the same effect another way; if the task needs it, tell the user.");

  // A denied line stays refused after "always" to it: the rule holds.
  EXPECT_TRUE(gate.decide(question(approvalKind::command, "make > out"), user));
  EXPECT_EQ(user.notes.back(), "asked although the rules allow its commands: it redirects output to a file");
  EXPECT_TRUE(gate.decide(question(approvalKind::command, "make > out"), user));
  EXPECT_EQ(user.asked.size(), 1u);
  EXPECT_FALSE(gate.decide(question(approvalKind::command, "rm x"), user));
}

TEST(ApprovalGate, DenyRulesHoldForOtherKindsNotAtAll) {
  approvalGate gate = gateWith(R"({"deny": ["rm"]})");
  listAsker user;
  user.answers = {{choice::yes}};
  EXPECT_TRUE(gate.decide(question(approvalKind::fileChange, "rm"), user));
  EXPECT_EQ(user.asked.size(), 1u);
}

}  // namespace
}  // namespace tolvo
