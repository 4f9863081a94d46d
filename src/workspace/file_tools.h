#pragma once
// The file tools the model uses inside the context's working directory:
// read a text file with line numbers, list a directory, create or replace a
// file (after the user's yes). Every refusal and failure is a failed result whose text
// names the path as the model gave it. The path is checked by name first
// (for the messages), then reached only through the platform's contained
// operations, so a link swapped in after the check is not followed out.
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/tool_args.h"
#include "core/tool_context.h"
#include "core/tool_result.h"
#include "platform/files.h"

namespace tolvo {

// read_file: `path`, `start` (1-based, default 1), `lines` (1 to 400,
// default 200; anything else means 400). Each line shown as "%5d  %s\n",
// then a note on the lines left. Only the shown part of the file is held in
// memory, however large the file is.
toolResult readFileTool(const toolArgs& args, const toolContext& context);

// list_files: `path` (default "."). Entries sorted by name, directories as
// "name/", others as "name  (size)", at most 300 of them.
toolResult listFilesTool(const toolArgs& args, const toolContext& context);

// write_file: `path`, `content`. Asks first when the context says so. Missing
// directories are created; the file is replaced whole through a temporary
// file, so a failed write leaves the old one as it was, and an existing
// file keeps its permission bits.
toolResult writeFileTool(const toolArgs& args, const toolContext& context);

// Why a contained write failed, worded for the model with the path as it
// gave it.
std::string writeFailureText(const platform::containedWriteError& failed, const std::string& given,
                             const std::filesystem::path& workingDir);

// A byte count for people: "512 B", "1.5 KB", "2.0 MB".
std::string sizeLabel(std::int64_t bytes);

}  // namespace tolvo
