/*
 * Checks how rules from the settings, earlier answers and fresh ones combine into a verdict on a
 * command, file change, tool call or desktop action. A question passes to the gate's decide, which
 * settles it from a rule or a standing answer where it can and turns to the asker otherwise.
 * Comparing what the asker was asked with what it was merely told separates a fresh answer from
 * one the gate already had. The gate keeps its standing answers between calls, so the order of the
 * decide calls within a test matters.
 */
#include "approval/approval_gate.h"
#include "support/approval_fixtures.h"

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
  // Case and surrounding blanks don't count, but only a whole word does: "ye" is a no with "ye" as
  // its reason, while an empty line is a no without one. A reason may hold 2000 bytes before it is
  // cut and marked. In the last case 1999 letters and a two-byte é make 2001 bytes, and a cut at
  // 2000 would split the é, so 1999 letters stay.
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
    // The typed text is printed on failure because the cases share these two checks and would
    // otherwise look alike.
    EXPECT_EQ(answer.given, c.given) << c.typed;
    EXPECT_EQ(answer.reason, c.reason) << c.typed;
  }
}

// Answers from a list and keeps what it was asked and told.
TEST(ApprovalGate, AlwaysAtACommandHoldsForThatLineOnly) {
  // Empty settings give the gate no rules, so the verdicts here come from the answers alone.
  approvalGate gate = test::gateFromSettings("{}");
  test::listAsker user;
  // Three decisions use up only two answers: the first takes the always, the second is settled by
  // it without asking, and the no is left for "make install".
  user.answers = {{choice::always}, {choice::no}};
  EXPECT_TRUE(gate.decide(test::commandQuestion(approvalKind::command, "make test"), user));
  EXPECT_TRUE(gate.decide(test::commandQuestion(approvalKind::command, "make test"), user));
  EXPECT_FALSE(gate.decide(test::commandQuestion(approvalKind::command, "make install"), user));
  EXPECT_EQ(user.asked, (std::vector<std::string>{"make test", "make install"}));
  EXPECT_EQ(user.told, (std::vector<std::string>{"make test: you answered always to it in this session"}));
  // This one must be an ASSERT: calling front() on an empty list is undefined, so the test has to
  // stop here if nothing stands.
  ASSERT_EQ(gate.standing().size(), 1u);
  EXPECT_EQ(gate.standing().front().second, "make test");
}

TEST(ApprovalGate, AYesHoldsForOneQuestion) {
  approvalGate gate = test::gateFromSettings("{}");
  test::listAsker user;
  user.answers = {{choice::yes}, {choice::no}};
  EXPECT_TRUE(gate.decide(test::commandQuestion(approvalKind::command, "make"), user));
  EXPECT_FALSE(gate.decide(test::commandQuestion(approvalKind::command, "make"), user));
  // Two entries show that the second, identical question reached the user and was not answered
  // from the first yes.
  EXPECT_EQ(user.asked.size(), 2u);
  EXPECT_TRUE(gate.standing().empty());
}

TEST(ApprovalGate, AlwaysAtAWriteAllowsEveryLaterChangeAndShowsIt) {
  approvalGate gate = test::gateFromSettings("{}");
  test::listAsker user;
  // A single answer is enough for both files, since always at a change covers the kind of question
  // and not just the text "a.c".
  user.answers = {{choice::always}};
  EXPECT_TRUE(gate.decide(test::commandQuestion(approvalKind::fileChange, "a.c"), user));
  EXPECT_TRUE(gate.decide(test::commandQuestion(approvalKind::fileChange, "b.c"), user));
  EXPECT_TRUE(gate.changesAllowed());
  EXPECT_EQ(user.asked, (std::vector<std::string>{"a.c"}));
  EXPECT_EQ(user.told, (std::vector<std::string>{"b.c: writes and edits are allowed for this session"}));
  // Commands still ask.
  EXPECT_FALSE(gate.decide(test::commandQuestion(approvalKind::command, "make"), user));
  // The list of answers is used up by now, so the command is refused, yet the question is still
  // recorded: "a.c" and "make" make two.
  EXPECT_EQ(user.asked.size(), 2u);
}

TEST(ApprovalGate, AlwaysAtAToolCallHoldsForTheSameToolAndArguments) {
  approvalGate gate = test::gateFromSettings("{}");
  test::listAsker user;
  user.answers = {{choice::always}};
  // The question's text names the tool, the server and the arguments, so a standing answer tied to
  // this text is tied to all three.
  const std::string call = "the tool t of the MCP server s with the arguments\n{\"a\": 1}";
  EXPECT_TRUE(gate.decide(test::commandQuestion(approvalKind::toolCall, call), user));
  EXPECT_TRUE(gate.decide(test::commandQuestion(approvalKind::toolCall, call), user));
  // One added blank makes it a different call. It is asked again, and with no answer left it is
  // refused.
  EXPECT_FALSE(gate.decide(test::commandQuestion(approvalKind::toolCall, call + " "), user));
  EXPECT_EQ(user.asked.size(), 2u);
}

TEST(ApprovalGate, AlwaysAtDesktopControlIsAYesForThatQuestion) {
  approvalGate gate = test::gateFromSettings("{}");
  test::listAsker user;
  // The no is there to be reached: if the always were kept, the second click would pass without
  // using it.
  user.answers = {{choice::always}, {choice::no}};
  EXPECT_TRUE(gate.decide(test::commandQuestion(approvalKind::desktop, "click"), user));
  EXPECT_FALSE(gate.decide(test::commandQuestion(approvalKind::desktop, "click"), user));
  EXPECT_TRUE(gate.standing().empty());
}

TEST(ApprovalGate, ANoCarriesTheUsersReason) {
  approvalGate gate = test::gateFromSettings("{}");
  test::listAsker user;
  user.answers = {{choice::no, "use another folder"}};
  const approvalVerdict verdict = gate.decide(test::commandQuestion(approvalKind::command, "rm -rf build"), user);
  EXPECT_FALSE(verdict);
  EXPECT_EQ(verdict.reason, "use another folder");
  // The text handed back repeats the user's reason at its end, so whoever asked for the command
  // learns what to do instead.
  EXPECT_EQ(declinedResult(test::commandQuestion(approvalKind::command, "rm -rf build"), verdict).text,
            "The user declined this command. Ask before trying again. The user's reason: use another folder");
}

TEST(ApprovalGate, RulesDecideCommandsBeforeAnyQuestion) {
  approvalGate gate = test::gateFromSettings(R"({"allow": ["make", "git status"], "deny": ["rm"]})");
  test::listAsker user;
  // This answer is not needed until "make > out" further down; the lines before it are decided by
  // the rules.
  user.answers = {{choice::always}};
  EXPECT_TRUE(gate.decide(test::commandQuestion(approvalKind::command, "make && git status"), user));
  // One denied part refuses the whole line, although "make" alone is allowed. The verdict names
  // the rule, and declinedResult words its text by that instead of speaking of a user's no.
  const approvalVerdict denied = gate.decide(test::commandQuestion(approvalKind::command, "make && rm -rf x"), user);
  EXPECT_FALSE(denied);
  EXPECT_EQ(denied.refusingRule, "rm");
  EXPECT_TRUE(user.asked.empty());
  EXPECT_EQ(user.told, (std::vector<std::string>{"make && git status: allowed by the rule make, git status"}));
  EXPECT_EQ(declinedResult(test::commandQuestion(approvalKind::command, "rm"), denied).text,
            "This command was refused without asking the user: the settings' \"deny\" rule \"rm\" forbids it. Do not "
            "try to get the same effect another way; if the task needs it, tell the user.");

  // A denied line stays refused after "always" to it: the rule holds.
  EXPECT_TRUE(gate.decide(test::commandQuestion(approvalKind::command, "make > out"), user));
  // "make" is allowed, but the redirection keeps the rules from approving the line, so the user is
  // asked and told why.
  EXPECT_EQ(user.notes.back(), "asked although the rules allow its commands: it redirects output to a file");
  // The standing always now settles the same line, so the count of questions stays at one.
  EXPECT_TRUE(gate.decide(test::commandQuestion(approvalKind::command, "make > out"), user));
  EXPECT_EQ(user.asked.size(), 1u);
  EXPECT_FALSE(gate.decide(test::commandQuestion(approvalKind::command, "rm x"), user));
}

TEST(ApprovalGate, DenyRulesHoldForOtherKindsNotAtAll) {
  approvalGate gate = test::gateFromSettings(R"({"deny": ["rm"]})");
  test::listAsker user;
  // The change has the same text as the deny rule, "rm", and still goes to the user, whose yes
  // decides it.
  user.answers = {{choice::yes}};
  EXPECT_TRUE(gate.decide(test::commandQuestion(approvalKind::fileChange, "rm"), user));
  EXPECT_EQ(user.asked.size(), 1u);
}

}  // namespace
}  // namespace tolvo
