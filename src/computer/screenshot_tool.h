#pragma once
// The screenshot tool: capture the primary screen into a PNG file in the
// screenshot directory (the newest 20 kept), and attach to its result an
// image of the whole screen, or of one region of it, with the note that maps
// image pixels to screen coordinates.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "core/tool_args.h"
#include "core/tool_context.h"
#include "core/tool_result.h"
#include "images/attachment.h"
#include "util/result.h"

namespace tolvo {

// Carries out computer_screenshot; on success the result carries the image
// (unless it could not be attached, which the result text then explains).
toolResult screenshotTool(const toolArgs& args, const toolContext& context);

// What the model is told with the image: its size and how its points map to
// screen coordinates (or, without a mapping, the screen's size).
std::string screenshotNote(const imageAttachment& shot);

// The `region` argument: present whenever `region` is an object, its members
// read as integers (0 when missing); absent for any other value.
struct screenRegion {
  std::int64_t x = 0, y = 0, width = 0, height = 0;
  bool given = false;
};
screenRegion screenshotRegionArg(const toolArgs& args);

// ".tolvo/screenshots" under the home directory, or, when no home is known,
// "tolvo-screens-<user id>" in the temporary directory, which must then be
// this user's own private directory (never one another user made first).
std::string screenshotDir();

// "screen-YYYYMMDD-HHMMSS-000.png" for a local time.
std::string screenshotFileName(const std::tm& localTime);

// Removes the oldest ".png" files of `dir` (by modification time) until at
// most `keep` remain; never reports.
void pruneScreenshots(std::string_view dir, std::size_t keep);

}  // namespace tolvo
