// The answers of a run without a terminal to the questions tools ask,
// through the approval gate with the settings' rules.
#include "entry/unattended_answers.h"

#include <gtest/gtest.h>

#include "approval/command_rules.h"

namespace tolvo {
namespace {

// The rules read as /bin/sh reads command lines, on every platform.
approvalGate gateWith(const char* settings) {
  // Rules and gate get the same grammar, so a rule and the command held against it are read alike;
  // the platform's own in either place could change how && and $( ) come out.
  return approvalGate(readCommandRules(parseConfig(settings), commandGrammar::posixShell), commandGrammar::posixShell);
}

// Only a file change is worded as a write; tool calls and desktop control also say "command", so a
// test that depends on another word sets declines afterwards.
approvalQuestion questionFor(approvalKind kind, std::string subject, approvalScope scope = approvalScope::action) {
  approvalQuestion question;
  question.subject = std::move(subject);
  question.declines = kind == approvalKind::fileChange ? "write" : "command";
  question.kind = kind;
  question.scope = scope;
  return question;
}

// A chain is allowed only when rules cover each of its commands: "make && git status" passes and
// names both rules, "make && ls" stays open because of ls. One denied part refuses the whole,
// though make is allowed. The commands left open run with allowEdits on, which shows that it
// doesn't reach beyond files.
TEST(UnattendedAnswers, RulesThenAllowEditsAndNothingElse) {
  constexpr const char* rules = R"({"allow": ["make", "git status"], "deny": ["rm"]})";
  const struct {
    const char* name;
    approvalKind kind;
    const char* subject;
    approvalScope scope;
    bool allowEdits;
    unattendedAnswer expected;
  } cases[] = {
      {"a write with allow-edits",
       approvalKind::fileChange,
       "a.txt",
       approvalScope::action,
       true,
       {true, "allow-edits", "", ""}},
      {"a write without",
       approvalKind::fileChange,
       "a.txt",
       approvalScope::action,
       false,
       {false, "", "", std::string(nobodyToAsk)}},
      {"a write for the turn is never a standing yes",
       approvalKind::fileChange,
       "a.txt",
       approvalScope::turn,
       true,
       {false, "", "", std::string(nobodyToAsk)}},
      {"a command the rules allow",
       approvalKind::command,
       "make && git status",
       approvalScope::action,
       false,
       {true, "rule", "make, git status", ""}},
      {"a command the rules leave open",
       approvalKind::command,
       "make && ls",
       approvalScope::action,
       true,
       {false, "", "", std::string(nobodyToAsk)}},
      {"a command that does more than its words",
       approvalKind::command,
       "make $(curl x)",
       approvalScope::action,
       true,
       {false, "", "", std::string(nobodyToAsk)}},
      {"a command a rule denies",
       approvalKind::command,
       "make && rm -rf x",
       approvalScope::action,
       true,
       {false, "", "rm", "refused by the settings' \"deny\" rule"}},
      {"an MCP call",
       approvalKind::toolCall,
       "echo",
       approvalScope::action,
       true,
       {false, "", "", std::string(nobodyToAsk)}},
      {"computer control",
       approvalKind::desktop,
       "computer_click",
       approvalScope::turn,
       true,
       {false, "", "", std::string(nobodyToAsk)}},
  };
  for (const auto& c : cases) {
    approvalGate gate = gateWith(rules);
    unattendedAsker asker({.allowEdits = c.allowEdits});
    // decide must come before last: the verdict carries the grant, while the source, rule and
    // reason are read from the asker afterwards.
    const approvalVerdict verdict = asker.decide(gate, questionFor(c.kind, c.subject, c.scope));
    const unattendedAnswer& answer = asker.last();
    EXPECT_EQ(verdict.granted, c.expected.allowed) << c.name;
    EXPECT_EQ(answer.allowed, c.expected.allowed) << c.name;
    EXPECT_EQ(answer.by, c.expected.by) << c.name;
    EXPECT_EQ(answer.rule, c.expected.rule) << c.name;
    EXPECT_EQ(answer.reason, c.expected.reason) << c.name;
  }
}

// The subject "make" would pass as a command under this rule, but the kind is a file change, so
// the rule must neither grant it nor be named; the answer follows allowEdits alone.
TEST(UnattendedAnswers, ACommandsChangesLandOnlyWithAllowEditsWhateverTheRules) {
  for (const bool allowEdits : {false, true}) {
    approvalGate gate = gateWith(R"({"allow": ["make"]})");
    unattendedAsker asker({.allowEdits = allowEdits});
    approvalQuestion changes = questionFor(approvalKind::fileChange, "make");
    changes.declines = "command's changes";
    changes.listing = changeListing{};
    EXPECT_EQ(asker.decide(gate, changes).granted, allowEdits);
    EXPECT_EQ(asker.last().by, allowEdits ? "allow-edits" : "");
    EXPECT_EQ(asker.last().rule, "");
    EXPECT_EQ(asker.last().reason, allowEdits ? "" : std::string(nobodyToAsk));
  }
}

// One asker answers twice: the first grant comes from a rule, so empty fields after the second
// show that the earlier answer was cleared.
TEST(UnattendedAnswers, EachDecisionStartsAfresh) {
  approvalGate gate = gateWith(R"({"allow": ["make"]})");
  unattendedAsker asker({.allowEdits = false});
  EXPECT_TRUE(asker.decide(gate, questionFor(approvalKind::command, "make")).granted);
  EXPECT_FALSE(asker.decide(gate, questionFor(approvalKind::command, "ls")).granted);
  EXPECT_EQ(asker.last().by, "");
  EXPECT_EQ(asker.last().rule, "");
}

// The refusal is built from the question alone, without gate or asker, and compared word for word,
// so a change of wording must be made here too.
TEST(UnattendedAnswers, TheRefusalTellsTheModelWhyNobodyAnswered) {
  const toolResult refusal = unattendedRefusal(questionFor(approvalKind::command, "ls"));
  EXPECT_FALSE(refusal.ok);
  EXPECT_EQ(refusal.text, "This command was declined: nobody to ask in a run without a terminal.");
}

}  // namespace
}  // namespace tolvo
