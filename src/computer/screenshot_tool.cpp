/*
 * Takes a screenshot, saves it as a PNG and attaches the wanted part with the numbers that turn
 * image points back into screen coordinates. Two coordinate spaces run through it: regions arrive
 * in screen units, crops are in image pixels, and the two scales may differ. The overlay must be
 * hidden before the capture and is shown again on each path that follows. Old files are pruned
 * once a capture succeeds, and only then is the new file measured, cropped and described.
 */
#include "computer/screenshot_tool.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include "images/attachment_loader.h"
#include "platform/env.h"
#include "platform/files.h"
#include "util/paths.h"
#include "util/quote.h"

namespace tolvo {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t screenshotsKept = 20;

std::string dimensions(std::int64_t width, std::int64_t height) {
  return std::to_string(width) + "×" + std::to_string(height);
}

std::string pointText(std::int64_t x, std::int64_t y) { return std::to_string(x) + "," + std::to_string(y); }

struct shot {
  fs::path path;
  fs::file_time_type when;
};

// The part of the capture to send, in image pixels, and the screen
// rectangle it shows.
struct framing {
  imageRegion crop;
  std::int64_t mapX = 0, mapY = 0, mapW = 0, mapH = 0;
};

// Fits a region into the screen; an error text (to follow the saved text)
// when it is refused.
Result<framing> frameRegion(const screenRegion& region, screenSize screen, pixelSize image) {
  const std::string screenText = dimensions(screen.width, screen.height);
  if (region.x < 0 || region.y < 0 || region.width < 32 || region.height < 32)
    return fail(". The region must start at 0,0 or above and be at least 32×32 screen pixels (the screen is " +
                screenText + ").");
  // As x and y are not negative, passing this check also means both screen sides are above zero,
  // which the divisions below rely on.
  if (region.x >= screen.width || region.y >= screen.height)
    return fail(". The region starts outside the " + screenText + " screen.");
  // Comparing with the room left avoids adding x to a possibly huge width. On a 1920 wide screen,
  // x 1890 and width 100 leave 30, which passes the limit of 24; x 1900 leaves 20 and is refused.
  const std::int64_t width = std::min<std::int64_t>(region.width, screen.width - region.x);
  const std::int64_t height = std::min<std::int64_t>(region.height, screen.height - region.y);
  if (width < 24 || height < 24) return fail(". The region is too small after clipping it to the screen.");

  framing frame;
  imageRegion& crop = frame.crop;
  // Each edge is scaled from its screen position, multiplying before dividing to keep precision.
  // With a 1920 wide screen and a 3840 wide image, x 100 and width 300 give left 200 and right
  // 800.
  crop.left = region.x * image.width / screen.width;
  crop.top = region.y * image.height / screen.height;
  crop.right = (region.x + width) * image.width / screen.width;
  crop.bottom = (region.y + height) * image.height / screen.height;
  if (crop.right < crop.left) std::swap(crop.left, crop.right);
  if (crop.bottom < crop.top) std::swap(crop.top, crop.bottom);
  frame.mapX = region.x;
  frame.mapY = region.y;
  frame.mapW = width;
  frame.mapH = height;
  return frame;
}

// What follows the saved text when the image is attached.
std::string attachedText(desktopBackend& desktop, const screenRegion& region, const framing& frame,
                         const imageAttachment& image, screenSize screen) {
  std::string text;
  if (region.given)
    text = ". The attached image is the " + dimensions(frame.mapW, frame.mapH) + " screen region starting at " +
           pointText(region.x, region.y) + ", rendered at " + dimensions(image.Width, image.Height) + " pixels.";
  else
    text = ". A " + dimensions(image.Width, image.Height) + " image of the " + dimensions(screen.width, screen.height) +
           " screen is attached to your next turn.";
  // The pointer and window are asked for after the capture; either sentence is left out when the
  // answer is unknown or empty.
  if (const pointerSpot pointer = desktop.pointerPosition(); pointer.known)
    text += " Pointer at " + pointText(pointer.x, pointer.y) + ".";
  if (const std::string title = desktop.activeWindow(); !title.empty()) text += " Active window " + quote(title) + ".";
  return text + " Click, drag and move use screen coordinates.";
}

}  // namespace

screenRegion screenshotRegionArg(const toolArgs& args) {
  // An empty object still counts as given: its width and height read as 0, so the size check
  // refuses it instead of the whole screen being sent.
  const std::optional<toolArgs> region = objectArg(args, "region");
  if (!region) return {};
  return {intArg(*region, "x", 0), intArg(*region, "y", 0), intArg(*region, "width", 0), intArg(*region, "height", 0),
          true};
}

std::string screenshotDir() {
  const std::string home = platform::homeDir();
  if (home.empty()) {
    std::error_code ignored;
    return utf8FromPath(fs::temp_directory_path(ignored) / platform::ownName("tolvo-screens"));
  }
  return utf8FromPath(pathFromUtf8(home) / ".tolvo" / "screenshots");
}

std::string screenshotFileName(const std::tm& localTime) {
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &localTime);
  return std::string("screen-") + stamp + "-000.png";
}

void pruneScreenshots(std::string_view dir, std::size_t keep) {
  std::error_code error;
  std::vector<fs::directory_entry> entries;
  // A listing that fails part way ends the loop with `error` set, and then nothing is removed.
  for (fs::directory_iterator it(pathFromUtf8(dir), error), end; !error && it != end; it.increment(error))
    entries.push_back(*it);
  // Counting all entries first spares the per-file queries when there cannot be too many
  // screenshots.
  if (error || entries.size() <= keep) return;

  std::vector<shot> shots;
  for (const fs::directory_entry& entry : entries) {
    // A separate error code lets an entry whose time cannot be read be skipped, and so kept,
    // without ending the pruning.
    std::error_code entryError;
    if (entry.is_directory(entryError)) continue;
    const std::string name = utf8FromPath(entry.path().filename());
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".png") != 0) continue;
    const fs::file_time_type when = entry.last_write_time(entryError);
    if (entryError) continue;
    shots.push_back({entry.path(), when});
  }
  // Checked again because other entries were counted above; without it the unsigned subtraction
  // below could wrap.
  if (shots.size() <= keep) return;
  std::sort(shots.begin(), shots.end(), [](const shot& a, const shot& b) { return a.when < b.when; });
  // With 23 files and 20 to keep, the indices 0 to 2 go, the oldest after the sort.
  for (std::size_t i = 0; i < shots.size() - keep; ++i) fs::remove(shots[i].path, error);
}

toolResult screenshotTool(const toolArgs& args, const toolContext& context) {
  const std::string dir = screenshotDir();
  // In the shared temporary directory another user may have made the
  // directory first, with links planted in it: it must be this user's own.
  const bool shared = platform::homeDir().empty();
  if (Status created = shared ? platform::ensureOwnPrivateDirectory(pathFromUtf8(dir))
                              : platform::createPrivateDirectories(pathFromUtf8(dir));
      !created)
    return toolFailure("could not create " + dir + ": " + created.error().message);
  const std::time_t now = std::time(nullptr);
  const std::string file = utf8FromPath(pathFromUtf8(dir) / screenshotFileName(*std::localtime(&now)));
  const screenRegion region = screenshotRegionArg(args);

  hudPort& overlay = context.hud;
  overlay.begin("Reading the screen",
                region.given ? "region " + pointText(region.x, region.y) + " " + dimensions(region.width, region.height)
                             : "capturing the desktop",
                0, 0);
  // A failed hide is still paired with a show, so the overlay is not left in between.
  if (!overlay.hideForCapture()) {
    overlay.showAfterCapture();
    return toolFailure("The computer-use overlay did not hide, so I did not take a screenshot. Try again in a moment.");
  }
  // Last look at the stop before the capture, as one may have come while the overlay was hiding.
  if (context.stop.requested()) {
    overlay.showAfterCapture();
    return toolFailure("Stopped before the screenshot was taken.");
  }
  const Status captured = context.desktop.captureScreen(file);
  // Comes before the result is checked so that a failed capture also brings the overlay back.
  overlay.showAfterCapture();
  if (!captured) return toolFailure(captured.error().message);
  pruneScreenshots(dir, screenshotsKept);

  const std::string saved = "Saved " + file;
  screenSize screen = context.desktop.displaySize();
  Result<pixelSize> image = imagePixelSize(file);
  if (!image) return toolFailure(saved + ". The screenshot could not be read: " + image.error().message);
  // Without a screen size the image's own is used, making one image pixel one screen unit.
  if (screen.width < 1 || screen.height < 1) screen = {image->width, image->height};

  // Starts as the whole image over the whole screen, and is replaced only when a region was asked
  // for.
  framing frame{{0, 0, image->width, image->height}, 0, 0, screen.width, screen.height};
  if (region.given) {
    Result<framing> fitted = frameRegion(region, screen, *image);
    if (!fitted) return toolFailure(saved + fitted.error().message);
    frame = *fitted;
  }

  Result<imageAttachment> attachment = loadImageAttachmentCrop(file, frame.crop);
  // Still a success: the file is saved, and the text says why no image came with it.
  if (!attachment)
    return toolSuccess(saved + ". The screenshot could not be attached for you to see: " + attachment.error().message);
  imageAttachment& sent = *attachment;
  sent.ScreenWidth = screen.width;
  sent.ScreenHeight = screen.height;
  sent.MapX = static_cast<int>(frame.mapX);
  sent.MapY = static_cast<int>(frame.mapY);
  sent.MapW = static_cast<int>(frame.mapW);
  sent.MapH = static_cast<int>(frame.mapH);
  std::string text = saved + attachedText(context.desktop, region, frame, sent, screen);
  // Must be built before the return, which moves `sent` away.
  std::string note = screenshotNote(sent);
  return toolSuccessWith(std::move(text), {std::move(sent), std::move(note)});
}

std::string screenshotNote(const imageAttachment& shot) {
  // Both sides must be known, or the source image's size stands in for both.
  const bool screenKnown = shot.ScreenWidth != 0 && shot.ScreenHeight != 0;
  const int screenW = screenKnown ? shot.ScreenWidth : shot.SourceWidth;
  const int screenH = screenKnown ? shot.ScreenHeight : shot.SourceHeight;
  char text[1024];
  if (shot.MapW < 1 || shot.MapH < 1) {
    std::snprintf(text, sizeof text,
                  "Screenshot of the current screen after computer_screenshot. The image is scaled to %d×%d; the "
                  "screen coordinate space is %d×%d, so send click and move coordinates in those coordinates.",
                  shot.Width, shot.Height, screenW, screenH);
  } else {
    // With MapX 100, MapW 400 and an image 800 wide, ix 200 gives 100 + 200*400/800 = 200. The
    // printed ranges end at start plus size, one past the last covered coordinate.
    std::snprintf(text, sizeof text,
                  "Screenshot after computer_screenshot. The image is %d×%d and covers screen x %d..%d, y %d..%d. "
                  "Convert an image point (ix,iy) to screen coordinates with x = %d + ix*%d/%d and y = %d + iy*%d/%d. "
                  "Click, drag and move take those screen coordinates. Take another screenshot after acting to "
                  "verify the result.",
                  shot.Width, shot.Height, shot.MapX, shot.MapX + shot.MapW, shot.MapY, shot.MapY + shot.MapH,
                  shot.MapX, shot.MapW, shot.Width, shot.MapY, shot.MapH, shot.Height);
  }
  return text;
}

}  // namespace tolvo
