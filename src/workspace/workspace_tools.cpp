/*
 * Builds the table that ties what the model reads about a workspace tool to the function that runs
 * it. A row gives the name, the description, the properties with their types, the names of the
 * required ones, the handler and a pointer to the Config member Tools; the edit and search rows
 * add extraToolsOn. The table is built without looking at any configuration, so whether a tool is
 * on has to be worked out from a row's last fields together with a Config.
 */
#include "workspace/workspace_tools.h"

#include "core/extra_tools_setting.h"
#include "workspace/command_tool.h"
#include "workspace/edit_file_tool.h"
#include "workspace/file_tools.h"
#include "workspace/search_tools.h"

namespace tolvo {

// Callers share one table: the reference names a static object, so it costs no copy and stays good
// until the program's statics are destroyed.
const std::vector<toolRow>& workspaceTools() {
  // The lambda is called on the spot and its result kept in a function-local static, so the rows
  // are built on the first call, under the lock C++ puts around such an initialisation, and are
  // constant from then on.
  static const std::vector<toolRow> table = [] {
    // Shared by read_file, write_file and edit_file, which require a path. The listing and search
    // tools spell out their own, since theirs may be left out and then means '.'.
    const toolProperty path{"path", "string", "Path relative to the working directory."};
    // Rows are filled by position, so the order of the fields matters. A property is optional when
    // the list of required names leaves it out: read_file needs "path" but not "start" or "lines",
    // and list_files has an empty list. A required name has to be spelled just as its property is.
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
        // Beyond the four: an edit that costs the size of the change, and
        // searches that need no question.
        {"edit_file",
         "Replace exact text in an existing text file inside the project directory and show the changed lines. "
         "Prefer it to write_file for changing part of a file: send only the text to replace (with enough "
         "around it to occur once) and its replacement, not the whole file. The user is asked to approve each "
         "edit.",
         {path,
          {"old_text", "string",
           "The exact text to replace, white space and line breaks included. It must occur exactly once in the "
           "file unless replace_all is true."},
          {"new_text", "string", "The text to put in its place; empty to delete it."},
          {"replace_all", "boolean", "Replace every occurrence instead of exactly one (default false)."}},
         {"path", "old_text", "new_text"},
         editFileTool,
         &Config::Tools,
         extraToolsOn},
        {"search_files",
         "Search the contents of the files inside the project directory for a regular expression and return "
         "the matching lines as path:line: text. Prefer it to running grep, findstr or similar through "
         "run_command: it needs no approval, and it skips binary files and what .gitignore excludes.",
         {{"pattern", "string",
           "Regular expression in RE2 syntax (no backreferences or lookaround); plain text matches itself."},
          {"path", "string", "Directory or file to search, relative to the working directory. Defaults to '.'."},
          {"glob", "string", "Only files whose names match this glob, such as *.cpp, *.{h,cpp} or src/**/*.h."},
          {"ignore_case", "boolean", "Match letters in either case (default false)."}},
         {"pattern"},
         searchFilesTool,
         &Config::Tools,
         extraToolsOn},
        {"find_files",
         "Find the files inside the project directory whose paths match a glob, newest first. Prefer it to "
         "running find or dir through run_command, and to list_files for looking through many directories: it "
         "needs no approval and skips what .gitignore excludes.",
         {{"pattern", "string",
           "Glob such as **/*_test.cpp, *.md or src/**/*.{h,cpp}; without a slash it matches file names in any "
           "directory."},
          {"path", "string", "Directory to search, relative to the working directory. Defaults to '.'."}},
         {"pattern"},
         findFilesTool,
         &Config::Tools,
         extraToolsOn},
    };
  }();
  return table;
}

}  // namespace tolvo
