/*
 * Checks what the permissions listing prints, first for a gate that has been asked nothing and
 * then after three questions that were each answered with a standing yes. The answers live in the
 * gate, so the questions must be decided before the listing that is to show them.
 */
#include "commands/permissions_command.h"

#include <gtest/gtest.h>

#include "terminal/palette.h"

namespace tolvo {
namespace {

class answering final : public approvalAsker {
 public:
  approvalAnswer ask(const approvalQuestion&) override { return {approvalAnswer::choice::always}; }
  void tell(const approvalQuestion&, std::string_view) override {}
};

approvalQuestion asked(approvalKind kind, std::string subject) {
  approvalQuestion question;
  question.kind = kind;
  question.subject = std::move(subject);
  return question;
}

TEST(PermissionsCommand, ListsTheRulesAndTheAnswersThatHold) {
  const bool colour = colourEnabled();
  setColourEnabled(false);
  // The 4 under deny is not a string, so it is left out of the rules and named in the listing; the
  // key allow2 is passed over without a word.
  approvalGate gate(readCommandRules(parseConfig(R"({"allow": ["make", "git status"], "allow2": 1, "deny": [4]})"),
                                     commandGrammar::posixShell),
                    commandGrammar::posixShell);
  stringSink empty;
  permissionsCommand(gate, "/home/u/.tolvo/config.json", empty);
  EXPECT_EQ(empty.text(),
            "\n  rules for commands, from /home/u/.tolvo/config.json\n"
            "    allow  make · git status\n"
            "    deny   none\n"
            "    ignored: \"deny\": 4 is not a string\n"
            "  answered always in this session\n"
            "    nothing\n\n"
            "  A command allowed for good is a rule you add: \"allow\": [\"make test\"] in the settings file.\n\n");

  answering user;
  // The listing must not act on the terminal: the escape character comes out as a visible sign,
  // and the line break in the next subject cuts that subject short with an ellipsis.
  gate.decide(asked(approvalKind::command, "ctest\x1b[2J"), user);
  gate.decide(asked(approvalKind::toolCall, "the tool t of the MCP server s with the arguments\n{}"), user);
  // Listed as every write and edit, because the answer is not tied to the path that was asked
  // about.
  gate.decide(asked(approvalKind::fileChange, "a.c"), user);
  stringSink listed;
  permissionsCommand(gate, "settings", listed);
  EXPECT_NE(listed.text().find("  answered always in this session\n"
                               "    changes   every write and edit\n"
                               "    command   ctest␛[2J\n"
                               "    tool call the tool t of the MCP server s with the arguments …\n"),
            std::string::npos)
      << listed.text();
  setColourEnabled(colour);
}

}  // namespace
}  // namespace tolvo
