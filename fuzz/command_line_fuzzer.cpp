// Command lines as the model writes them, read by the grammar of /bin/sh or
// cmd for the rules: reading never crashes or recurses without bound, every
// command it finds has a word, a line is always asked about for one of the
// reasons the reader names or none, and the rules' verdict on it is one of three.
#include <cstdlib>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "approval/command_parse.h"
#include "approval/command_rules.h"
#include "approval/parsed_line_builder.h"

namespace {

using namespace tolvo;

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const commandGrammar grammar = input.ConsumeBool() ? commandGrammar::windowsCmd : commandGrammar::posixShell;
  const std::string line = input.ConsumeRemainingBytesAsString();
  const commandLineParts parsed = parseCommandLine(line, grammar);
  for (const simpleCommand& command : parsed.commands) require(!command.words.empty());
  const std::string_view reason = parsed.alwaysAsk;
  require(reason.empty() || reason == substitutionReason || reason == fileRedirectionReason ||
          reason == variableProgramReason || reason == cmdVariableReason || reason == unreadableReason);

  commandRules rules;
  rules.allow.push_back({"make", {"make"}});
  rules.deny.push_back({"rm", {"rm"}});
  const ruleDecision decision = judgeCommand(line, rules, grammar);
  // An allowed line is one the rules could read whole.
  if (decision.what == ruleDecision::verdict::allow) require(reason.empty() && !parsed.commands.empty());
  return 0;
}
