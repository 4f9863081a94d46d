/*
 * Maps desktop actions to generated scripts, runs them and converts what comes back. Actions
 * wanted only for their effect mostly go through one helper that drops the output, while queries
 * pass theirs to the function that understands that script's format. Nothing is remembered between
 * calls. The stop check is held by reference, so it has to outlive this object.
 */
#include "desktop/powershell_desktop.h"

#include "desktop/keyboard_actions.h"
#include "desktop/pointer_actions.h"
#include "desktop/powershell.h"
#include "desktop/screen_queries.h"
#include "desktop/window_actions.h"
#include "util/strings.h"

namespace tolvo {

Status powershellDesktop::act(const std::string& script) const {
  Result<std::string> run = powershell(script, stop_);
  if (!run) return run.error();
  return {};
}

Status powershellDesktop::moveMouse(std::int64_t x, std::int64_t y) { return act(moveScript(x, y)); }

Status powershellDesktop::clickMouse(std::int64_t x, std::int64_t y, std::string_view button, std::int64_t count,
                                     const std::vector<std::string>& modifiers) {
  return act(clickScript(x, y, button, count, modifiers));
}

Status powershellDesktop::dragMouse(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2,
                                    std::string_view button) {
  // Refused before a process starts, so no button is pressed for a drag that goes nowhere.
  if (x1 == x2 && y1 == y2) return fail("the drag start and end are the same point");
  return act(dragScript(x1, y1, x2, y2, button));
}

Status powershellDesktop::scroll(std::int64_t amount) { return act(scrollScript(amount)); }

Status powershellDesktop::pressKey(std::string_view shortcut) {
  Result<std::string> script = shortcutScript(shortcut);
  // A shortcut that cannot be turned into a script fails here, again before a process starts.
  if (!script) return script.error();
  return act(*script);
}

// The text travels by standard input and not inside the script, so it needs no quoting and the
// script is the same for any text.
Status powershellDesktop::typeText(std::string_view text) { return powershellInput(typeScript(), text, stop_); }

Result<std::string> powershellDesktop::listWindows() {
  Result<std::string> run = powershell(windowListScript(), stop_);
  if (!run) return run.error();
  return windowListText(*run);
}

Result<std::string> powershellDesktop::focusWindow(std::string_view titlePart) {
  const std::string_view part = trimSpace(titlePart);
  // An empty part would match the first visible window with a title, because every string contains
  // the empty string.
  if (part.empty()) return fail("a window title is required");
  Result<std::string> run = powershell(focusScript(part), stop_);
  if (!run) return run.error();
  return focusedTitle(part, *run);
}

std::string powershellDesktop::activeWindow() {
  Result<std::string> run = powershell(activeWindowScript(), stop_);
  // An empty result covers both a failed run and an active window without a title; callers cannot
  // tell the two apart.
  if (!run) return "";
  return std::string(trimSpace(*run));
}

Result<std::string> powershellDesktop::screenInfo() {
  Result<std::string> run = powershell(screenInfoScript(), stop_);
  if (!run) return run.error();
  return "Screen " + std::string(trimSpace(*run));
}

screenSize powershellDesktop::displaySize() {
  Result<std::string> run = powershell(displaySizeScript(), stop_);
  // A failed run gives the same default size as output that cannot be parsed, so the cause is lost
  // here.
  return run ? parseDisplaySize(*run) : screenSize{};
}

pointerSpot powershellDesktop::pointerPosition() {
  Result<std::string> run = powershell(pointerPositionScript(), stop_);
  // As with the size, a failed run and unreadable output both end in the default spot.
  return run ? parsePointerPosition(*run) : pointerSpot{};
}

Status powershellDesktop::captureScreen(std::string_view path) { return act(captureScript(path)); }

}  // namespace tolvo
