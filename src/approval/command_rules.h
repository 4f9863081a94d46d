#pragma once
// The user's rules for commands, from the settings file: "allow" and
// "deny", lists of command prefixes ("make", "git status") matched word by
// word on the parsed command line. A line runs without a question only when
// every command in it is allowed and nothing in it does more than its words
// say; a line with any denied command is refused.
#include <string>
#include <string_view>
#include <vector>

#include "approval/command_parse.h"
#include "core/config.h"

namespace tolvo {

struct commandRule {
  std::string text;  // as written in the settings
  std::vector<std::string> words;
};

struct commandRules {
  std::vector<commandRule> allow;
  std::vector<commandRule> deny;
  // What of the settings could not be read as rules, worded for the user.
  std::vector<std::string> ignored;
};

// The rules of the settings' "allow" and "deny" members (each a list of
// strings), read by the grammar of the program's interpreter.
commandRules readCommandRules(const Config& config, commandGrammar grammar);

struct ruleDecision {
  enum class verdict { ask, allow, deny };
  verdict what = verdict::ask;
  // deny: the rule; allow: the rules that allowed, joined by ", ".
  std::string rules;
  // ask although every command is allowed: why (the parse's reason).
  std::string whyAsked;
};

ruleDecision judgeCommand(std::string_view line, const commandRules& rules, commandGrammar grammar);

}  // namespace tolvo
