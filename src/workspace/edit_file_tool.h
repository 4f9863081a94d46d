#pragma once
// edit_file: exact text replaced in an existing text file below the working
// directory, so that changing a few lines costs the size of the change,
// not of the file.
#include <cstddef>

#include "core/tool_args.h"
#include "core/tool_context.h"
#include "core/tool_result.h"

namespace tolvo {

// Larger files are refused: the change must still be shown as a diff.
inline constexpr std::size_t maxEditedBytes = 1 << 20;

// `path`, `old_text`, `new_text`, `replace_all`. Asks like write_file, with
// the diff of the change above the question; writes nothing when declined
// or when the file changed after the diff was made. Success names the
// changed lines and shows them with a few lines around.
toolResult editFileTool(const toolArgs& args, const toolContext& context);

}  // namespace tolvo
