/*
 * Builds the scripts that report screen size and pointer position or save a screenshot, and parses
 * the two short outputs that are needed as numbers. Each of those scripts and its parser agree on
 * one separator, x for sizes and a comma for positions, so a change to the printed format has to
 * be made in both.
 */
#include "desktop/screen_queries.h"

#include <optional>

#include "desktop/script_parts.h"
#include "util/strings.h"

namespace tolvo {
namespace {

constexpr std::string_view screenAndPointer =
    "Add-Type -AssemblyName System.Windows.Forms\n"
    "$b = [System.Windows.Forms.Screen]::PrimaryScreen.Bounds\n"
    "$p = [System.Windows.Forms.Cursor]::Position\n";

// Both halves of the trimmed output split at the first `separator`.
std::optional<std::pair<int, int>> parsePair(std::string_view output, char separator) {
  // PowerShell ends its output with a line break, which has to go before the second half is
  // parsed: 1920x1080 plus a line break is trimmed, split at index 4 and gives 1920 and 1080.
  const std::string_view text = trimSpace(output);
  const std::size_t at = text.find(separator);
  if (at == std::string_view::npos) return std::nullopt;
  const auto first = parseDecimal(text.substr(0, at));
  const auto second = parseDecimal(text.substr(at + 1));
  // One unreadable half rejects the pair, so callers never see a half-filled result.
  if (!first || !second) return std::nullopt;
  return std::pair{*first, *second};
}

}  // namespace

std::string screenInfoScript() {
  // The $(...) form is needed because a double-quoted PowerShell string would otherwise expand $b
  // alone and print .Width as plain text.
  return std::string(screenAndPointer) + "\"$($b.Width)x$($b.Height) cursor $($p.X),$($p.Y)\"\n";
}

std::string displaySizeScript() {
  return "Add-Type -AssemblyName System.Windows.Forms\n"
         "$b = [System.Windows.Forms.Screen]::PrimaryScreen.Bounds\n"
         "\"$($b.Width)x$($b.Height)\"\n";
}

screenSize parseDisplaySize(std::string_view output) {
  const auto size = parsePair(output, 'x');
  if (!size) return {};
  return {size->first, size->second};
}

std::string pointerPositionScript() {
  return "Add-Type -AssemblyName System.Windows.Forms\n"
         "$p = [System.Windows.Forms.Cursor]::Position\n"
         "\"$($p.X),$($p.Y)\"\n";
}

pointerSpot parsePointerPosition(std::string_view output) {
  const auto spot = parsePair(output, ',');
  if (!spot) return {};
  // The true marks the position as read; the numbers alone could not, since 0,0 is also a real
  // position.
  return {spot->first, spot->second, true};
}

// The path is the only outside text in the script and goes in as a quoted literal. The bitmap is
// saved before it is disposed of, and the closing size line is just information for whoever reads
// the output.
std::string captureScript(std::string_view path) {
  return "Add-Type -AssemblyName System.Windows.Forms\n"
         "Add-Type -AssemblyName System.Drawing\n"
         "$b = [System.Windows.Forms.Screen]::PrimaryScreen.Bounds\n"
         "$bmp = New-Object System.Drawing.Bitmap $b.Width, $b.Height\n"
         "$g = [System.Drawing.Graphics]::FromImage($bmp)\n"
         "$g.CopyFromScreen($b.Location, [System.Drawing.Point]::Empty, $b.Size)\n"
         "$bmp.Save(" +
         singleQuoted(path) +
         ", [System.Drawing.Imaging.ImageFormat]::Png)\n"
         "$g.Dispose()\n"
         "$bmp.Dispose()\n"
         "\"$($b.Width)x$($b.Height)\"\n";
}

}  // namespace tolvo
