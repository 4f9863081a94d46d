/*
 * Describes the workspace tools to the model and routes the calls that come back. toolsFor builds
 * the list from the two switches in the config, and runTool decodes a call's arguments, checks the
 * switch again and picks the handler by name. The names are written out separately in the schemas,
 * in the switch check and in the dispatch, so a new workspace tool has to be added to all three.
 */
#include "workspace/tool_catalogue.h"

#include "computer/computer_dispatch.h"
#include "computer/computer_tools.h"
#include "workspace/command_tool.h"
#include "workspace/file_tools.h"
#include "workspace/tool_args.h"
#include "workspace/tool_schema.h"

namespace tolvo {
namespace {

std::vector<json::Value> workspaceTools() {
  // Shared by the two tools that must be given a path; list_files describes its own because there
  // the path may be left out.
  const toolProperty path{"path", "string", "Path relative to the working directory."};
  return {
      toolSchema("read_file",
                 "Read a UTF-8 text file inside the project directory and return its contents with line numbers.",
                 {path,
                  {"start", "integer", "First line to read (1-based, default 1)."},
                  {"lines", "integer", "How many lines to read (default 200)."}},
                 {"path"}),
      toolSchema("list_files", "List the entries of a directory inside the project directory.",
                 {{"path", "string", "Directory relative to the working directory. Defaults to '.'."}}),
      toolSchema("write_file",
                 "Create or replace a text file inside the project directory. The user is asked to approve each write.",
                 {path, {"content", "string", "Full new contents of the file."}}, {"path", "content"}),
      toolSchema("run_command",
                 "Run a shell command in the project directory and return its combined output. The user is asked to "
                 "approve each command.",
                 {{"command", "string", "Command line to run."},
                  {"timeout", "integer", "Seconds before the command is stopped (default 120, max 600)."}},
                 {"command"}),
  };
}

}  // namespace

std::vector<json::Value> toolsFor(const Config& config) {
  if (!config.Tools) return {};
  std::vector<json::Value> tools = workspaceTools();
  if (config.Computer) {
    std::vector<json::Value> computer = computerTools();
    // The elements are moved because the local list is thrown away right after.
    tools.insert(tools.end(), std::make_move_iterator(computer.begin()), std::make_move_iterator(computer.end()));
  }
  return tools;
}

// Arguments are decoded before the name is looked at, so malformed arguments are reported even for
// an unknown tool or one that is switched off. Every failure found here goes back as a tool
// result.
toolResult runTool(const Config& config, const ToolCall& call, bool approve) {
  const auto args = decodeToolArguments(call.Function.Arguments);
  if (!args) return toolFailure("invalid tool arguments: " + args.error().message);

  const std::string& name = call.Function.Name;
  const bool workspaceTool =
      name == "read_file" || name == "list_files" || name == "write_file" || name == "run_command";
  // The switch is tested again at the time of the call, since a model can name a tool that is not
  // on offer.
  if (workspaceTool && !config.Tools)
    return toolFailure("the file and shell tools are off — turn them on with /tools on");
  if (name == "read_file") return readFileTool(*args);
  if (name == "list_files") return listFilesTool(*args);
  if (name == "write_file") return writeFileTool(*args, approve);
  if (name == "run_command") return runCommandTool(*args, approve);
  if (name.starts_with("computer_")) {
    if (!config.Computer) return toolFailure("computer use is off — turn it on with /computer on");
    // The computer tools receive the call itself, not the decoded arguments, and choose among
    // their own names.
    return runComputerTool(call, approve);
  }
  return toolFailure("unknown tool: " + name);
}

}  // namespace tolvo
