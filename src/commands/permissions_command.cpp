/*
 * Renders the approval gate's state as an indented list: the allow, deny and ignored rules first,
 * then the answers given in this session. The gate is only read, so running the command changes no
 * permission. Allow and deny rules are each joined into one row, while every standing answer gets
 * its own row, labelled by its kind.
 */
#include "commands/permissions_command.h"

#include "terminal/palette.h"
#include "terminal/visible_text.h"

namespace tolvo {
namespace {

// The separator goes in only once something is joined, so "make test" and "make lint" give "make
// test · make lint", and an empty list gives "none".
std::string joinedRules(const std::vector<commandRule>& rules) {
  std::string joined;
  for (const commandRule& rule : rules) joined += (joined.empty() ? "" : " · ") + visibleLine(rule.text);
  return joined.empty() ? "none" : joined;
}

// The first line of what was answered, marked when more lines follow.
std::string firstLine(const std::string& subject) {
  const std::size_t end = subject.find('\n');
  if (end == std::string::npos) return visibleLine(subject);
  return visibleLine(subject.substr(0, end)) + " …";
}

std::string_view kindName(approvalKind kind) {
  switch (kind) {
    case approvalKind::command: return "command  ";
    case approvalKind::unconfinedCommand: return "unconfined";
    case approvalKind::toolCall: return "tool call";
    case approvalKind::fileChange: return "change   ";
    // A kind without a case of its own would also come out as "desktop", so a new kind needs a
    // case here.
    case approvalKind::desktop: break;
  }
  return "desktop  ";
}

}  // namespace

void permissionsCommand(const approvalGate& gate, const std::string& settingsFile, outputSink& out) {
  const auto line = [&out](const std::string& text) { out.write(text + "\n"); };
  const commandRules& rules = gate.rules();
  line("");
  line("  " + grayText("rules for commands, from ") + whiteText(visibleLine(settingsFile)));
  line("    " + grayText("allow  ") + whiteText(joinedRules(rules.allow)));
  line("    " + grayText("deny   ") + whiteText(joinedRules(rules.deny)));
  for (const std::string& ignored : rules.ignored) line("    " + goldText("ignored: " + visibleLine(ignored)));
  line("  " + grayText("answered always in this session"));
  // Leave to change files is kept apart from the standing answers, so "nothing" is right only when
  // both are absent.
  if (gate.standing().empty() && !gate.changesAllowed()) line("    " + dimText("nothing"));
  if (gate.changesAllowed()) line("    " + grayText("changes   ") + whiteText("every write and edit"));
  for (const auto& [kind, subject] : gate.standing())
    line("    " + grayText(std::string(kindName(kind)) + " ") + whiteText(firstLine(subject)));
  line("");
  line(grayText("  A command allowed for good is a rule you add: \"allow\": [\"make test\"] in the settings file."));
  line("");
}

}  // namespace tolvo
