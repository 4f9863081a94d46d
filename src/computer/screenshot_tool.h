#pragma once
// The screenshot tool: capture the primary screen into a PNG file in the
// screenshot directory (the newest 20 kept), and leave an image of the whole
// screen, or of one region of it, in the last-screenshot slot for the turn
// loop to attach, with the mapping from image pixels to screen coordinates.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "util/json_value.h"
#include "util/result.h"
#include "workspace/tool_result.h"

namespace tolvo {

// Carries out computer_screenshot; on success the image waits in
// turnState().lastScreenshot (unless it could not be attached, which the
// result text then explains).
toolResult screenshotTool(const json::Value& args);

// The `region` argument: present whenever `region` is an object, its members
// read as integers (0 when missing); absent for any other value.
struct screenRegion {
  std::int64_t x = 0, y = 0, width = 0, height = 0;
  bool given = false;
};
screenRegion screenshotRegionArg(const json::Value& args);

// ".tolvo/screenshots" under the home directory, or "tolvo-screens" in the
// temporary directory when the home directory is unknown.
std::string screenshotDir();

// "screen-YYYYMMDD-HHMMSS-000.png" for a local time.
std::string screenshotFileName(const std::tm& localTime);

// The capture script writing a PNG of the primary screen to `path`.
std::string captureScript(std::string_view path);
Status captureScreen(std::string_view path);

// Removes the oldest ".png" files of `dir` (by modification time) until at
// most `keep` remain; never reports.
void pruneScreenshots(std::string_view dir, std::size_t keep);

}  // namespace tolvo
