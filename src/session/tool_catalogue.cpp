/*
 * Offers the model the tools that the settings and the desktop allow, and runs the calls it sends
 * back. runTool checks again when a call arrives, because a call may name a tool that does not
 * exist or is switched off. Refusals come back as tool results.
 */
#include "session/tool_catalogue.h"

#include "computer/computer_handlers.h"
#include "computer/computer_tools.h"
#include "workspace/workspace_tools.h"

namespace tolvo {
namespace {

constexpr std::string_view computerPrefix = "computer_";

std::string switchedOff(bool Config::*needs) {
  // Compares which Config member is meant, not its value.
  if (needs == &Config::Computer) return "computer use is off — turn it on with /computer on";
  return "the file and shell tools are off — turn them on with /tools on";
}

}  // namespace

std::vector<json::Value> toolsFor(const Config& config, bool computerAvailable) {
  std::vector<json::Value> tools;
  // Tools off means no tools are offered, the computer ones included.
  if (!config.Tools) return tools;
  for (const auto* table : {&workspaceTools(), &computerTools()}) {
    if (table == &computerTools() && !computerAvailable) continue;
    for (const toolRow& row : *table)
      if (row.on(config)) tools.push_back(toolSchema(row));
  }
  return tools;
}

toolResult runTool(const Config& config, const ToolCall& call, const toolContext& context) {
  const auto args = toolArgs::decode(call.Function.Arguments);
  if (!args) return toolFailure("invalid tool arguments: " + args.error().message);

  const std::string& name = call.Function.Name;
  // Every name with the computer prefix belongs to the computer tools, even
  // one that no tool bears: it answers to their switch.
  const bool computerName = name.starts_with(computerPrefix);
  const toolRow* row = findTool(computerName ? computerTools() : workspaceTools(), name);
  // Stays null for an unknown name without the prefix, which is refused next; past that check, a
  // missing row can only be a computer name.
  bool Config::*needs = row ? row->needs : computerName ? &Config::Computer : nullptr;
  if (!needs) return toolFailure("unknown tool: " + name);
  if (!(config.*needs)) return toolFailure(switchedOff(needs));
  if (row && !row->on(config)) return toolFailure(name + " is switched off in the settings");
  if (computerName) {
    // Desktop actions queued behind a stop are refused before they start.
    if (context.stop.requested()) return stoppedResult(context.stop);
    if (!row) return toolFailure("unknown computer tool: " + name);
  }
  // `row` is set here, as both kinds of unknown name have returned.
  return row->run(*args, context);
}

}  // namespace tolvo
