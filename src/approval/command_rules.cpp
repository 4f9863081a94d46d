/*
 * Turns the settings' two lists into rules of plain words and judges command lines against them.
 * Rules and lines go through the same parser, so both need the same grammar to be comparable. An
 * entry that cannot serve as a rule becomes a message in `ignored`, and loading goes on. In
 * judging, deny rules are tried on the whole line first, then every command needs an allow rule,
 * and last the parse's own reason can still turn the answer into a question.
 */
#include "approval/command_rules.h"

#include <algorithm>

#include "util/json_scan.h"

namespace tolvo {
namespace {

// How many rules one list may hold: a file written by hand holds a few.
constexpr std::size_t maxRulesPerList = 1000;

std::vector<commandRule> readRuleList(const Config& config, std::string_view name, commandGrammar grammar,
                                      std::vector<std::string>& ignored) {
  std::vector<commandRule> rules;
  const auto value = extraSetting(config, name);
  if (!value) return rules;
  const std::string list = "\"" + std::string(name) + "\"";
  if (value->kind != json::scannedKind::array) {
    ignored.push_back(list + " is not a list of command prefixes");
    return rules;
  }
  json::forEachElement(*value, [&](const json::scannedValue& element) {
    // Only accepted rules count towards the limit; entries reported in `ignored` do not.
    if (rules.size() == maxRulesPerList) {
      ignored.push_back(list + " holds more than " + std::to_string(maxRulesPerList) + " rules; the rest are ignored");
      return false;
    }
    if (element.kind != json::scannedKind::string) {
      ignored.push_back(list + ": " + std::string(element.text) + " is not a string");
      return true;
    }
    std::string text = json::decodeString(element.text);
    std::vector<std::string> words = ruleWords(text, grammar);
    if (words.empty()) ignored.push_back(list + ": \"" + text + "\" is not a command prefix of plain words");
    else rules.push_back({std::move(text), std::move(words)});
    return true;
  });
  return rules;
}

bool ruleMatches(const simpleCommand& command, const commandRule& rule) {
  // Keeps the index below in range. Words beyond the rule's are not compared: "git status" matches
  // "git status -s" but not "git" alone.
  if (command.words.size() < rule.words.size()) return false;
  for (std::size_t i = 0; i < rule.words.size(); ++i)
    if (!command.words[i].literal || command.words[i].text != rule.words[i]) return false;
  return true;
}

const commandRule* firstMatch(const simpleCommand& command, const std::vector<commandRule>& rules) {
  const auto found =
      std::find_if(rules.begin(), rules.end(), [&](const commandRule& rule) { return ruleMatches(command, rule); });
  // Points into `rules`, so it holds only while that vector lives unchanged.
  return found == rules.end() ? nullptr : &*found;
}

}  // namespace

commandRules readCommandRules(const Config& config, commandGrammar grammar) {
  commandRules rules;
  rules.allow = readRuleList(config, "allow", grammar, rules.ignored);
  rules.deny = readRuleList(config, "deny", grammar, rules.ignored);
  return rules;
}

ruleDecision judgeCommand(std::string_view line, const commandRules& rules, commandGrammar grammar) {
  const commandLineParts parsed = parseCommandLine(line, grammar);
  for (const simpleCommand& command : parsed.commands)
    if (const commandRule* rule = firstMatch(command, rules.deny)) return {ruleDecision::verdict::deny, rule->text, {}};
  // With no commands, as in a line that is only a comment, the loop below would find nothing to
  // object to and the line would be allowed.
  if (parsed.commands.empty()) return {};
  std::vector<std::string> allowedBy;
  for (const simpleCommand& command : parsed.commands) {
    const commandRule* rule = firstMatch(command, rules.allow);
    if (rule == nullptr) return {};
    // "make && make test" under the rule "make" names that rule once.
    if (std::find(allowedBy.begin(), allowedBy.end(), rule->text) == allowedBy.end()) allowedBy.push_back(rule->text);
  }
  std::string joined;
  for (const std::string& rule : allowedBy) joined += (joined.empty() ? "" : ", ") + rule;
  if (!parsed.alwaysAsk.empty()) return {ruleDecision::verdict::ask, joined, parsed.alwaysAsk};
  return {ruleDecision::verdict::allow, joined, {}};
}

}  // namespace tolvo
