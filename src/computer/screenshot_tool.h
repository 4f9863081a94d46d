#pragma once
// The screenshot tool: capture the primary screen into a PNG file in the
// screenshot directory (the newest 20 kept), and leave an image of the whole
// screen, or of one region of it, in the last-screenshot slot for the turn
// loop to attach, with the mapping from image pixels to screen coordinates.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "core/tool_args.h"
#include "core/tool_context.h"
#include "core/tool_result.h"
#include "util/result.h"

namespace tolvo {

// Carries out computer_screenshot; on success the image waits in the turn
// state's screenshot slot (unless it could not be attached, which the result
// text then explains).
toolResult screenshotTool(const toolArgs& args, const toolContext& context);

// The `region` argument: present whenever `region` is an object, its members
// read as integers (0 when missing); absent for any other value.
struct screenRegion {
  std::int64_t x = 0, y = 0, width = 0, height = 0;
  bool given = false;
};
screenRegion screenshotRegionArg(const toolArgs& args);

// ".tolvo/screenshots" under the home directory, or "tolvo-screens" in the
// temporary directory when the home directory is unknown.
std::string screenshotDir();

// "screen-YYYYMMDD-HHMMSS-000.png" for a local time.
std::string screenshotFileName(const std::tm& localTime);

// Removes the oldest ".png" files of `dir` (by modification time) until at
// most `keep` remain; never reports.
void pruneScreenshots(std::string_view dir, std::size_t keep);

}  // namespace tolvo
