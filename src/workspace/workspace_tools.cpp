#include "workspace/workspace_tools.h"

#include "workspace/command_tool.h"
#include "workspace/file_tools.h"

namespace tolvo {

const std::vector<toolRow>& workspaceTools() {
  static const std::vector<toolRow> table = [] {
    const toolProperty path{"path", "string", "Path relative to the working directory."};
    return std::vector<toolRow>{
        {"read_file",
         "Read a UTF-8 text file inside the project directory and return its contents with line numbers.",
         {path,
          {"start", "integer", "First line to read (1-based, default 1)."},
          {"lines", "integer", "How many lines to read (default 200)."}},
         {"path"},
         readFileTool,
         &Config::Tools},
        {"list_files",
         "List the entries of a directory inside the project directory.",
         {{"path", "string", "Directory relative to the working directory. Defaults to '.'."}},
         {},
         listFilesTool,
         &Config::Tools},
        {"write_file",
         "Create or replace a text file inside the project directory. The user is asked to approve each write.",
         {path, {"content", "string", "Full new contents of the file."}},
         {"path", "content"},
         writeFileTool,
         &Config::Tools},
        {"run_command",
         "Run a shell command in the project directory and return its combined output. The user is asked to "
         "approve each command.",
         {{"command", "string", "Command line to run."},
          {"timeout", "integer", "Seconds before the command is stopped (default 120, max 600)."}},
         {"command"},
         runCommandTool,
         &Config::Tools},
    };
  }();
  return table;
}

}  // namespace tolvo
