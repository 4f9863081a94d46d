#pragma once
// A tools/call result as the model receives it: the text parts joined,
// images as attachments (as a screenshot is), resource links and embedded
// resources summarised in a line each, the structured content as JSON text
// when there is no text, and isError a failed result. The text is bounded
// like every tool's (workspace/output_budget.h), and so is the number of
// images.
#include <string_view>

#include "core/tool_result.h"

namespace tolvo::mcp {

inline constexpr std::size_t maxImagesPerResult = 4;

// `resultJson` is the result member of the server's answer; `server` and
// `tool` name where images came from, for the model.
toolResult callResult(std::string_view resultJson, std::string_view server, std::string_view tool);

}  // namespace tolvo::mcp
