/*
 * Carries out the computer-use tools: each one decodes its arguments, works through
 * context.desktop or waits, and turns the outcome into a tool result. Tools that control the
 * desktop check their arguments first, then ask through allowed(), and act only after that. A
 * malformed call therefore raises no question, and a declined one presses, moves and types
 * nothing. Waiting, listing windows and reading the screen go ahead without asking. Progress goes
 * to context.hud through report().
 */
#include "computer/computer_handlers.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

#include "computer/computer_approval.h"
#include "util/quote.h"
#include "util/strings.h"
#include "util/utf8.h"

namespace tolvo {
namespace {

// Counted in characters as utf8::length gives them, not in bytes. The refusal in typeTool spells
// the number out, so both must change together.
constexpr std::size_t typingLimit = 4000;

std::string oneDecimal(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return buffer;
}

std::string point(std::int64_t x, std::int64_t y) { return std::to_string(x) + "," + std::to_string(y); }

// Desktop control is asked for once per turn, naming the next action.
approvalQuestion controlQuestion(std::string description) {
  // The question reads as one sentence made of lead, subject and tail, so the description starts
  // in lower case and has no full stop, as in "press Enter".
  return {.lead = "Allow Tolvo to control your mouse and keyboard for this turn? Next: ",
          .subject = std::move(description),
          .tail = ". The aurora banner stops it at any time.",
          .reference = "the action above",
          .preview = {},
          .declines = "computer control",
          .scope = approvalScope::turn,
          .kind = approvalKind::desktop};
}

// Whether an acting tool may go ahead to the action described.
bool allowed(const toolContext& context, std::string description) {
  return context.approved(controlQuestion(std::move(description))).granted;
}

// The position defaults to 0,0 for actions that have no place on the screen.
void report(const toolContext& context, const std::string& action, const std::string& detail, std::int64_t x = 0,
            std::int64_t y = 0) {
  context.hud.begin(action, detail, static_cast<int>(x), static_cast<int>(y));
}

// The question is built again without a subject, so this result can't name the action that was
// declined.
toolResult controlDeclined() { return declinedResult(controlQuestion("")); }

// Keeps the success text only when the status is good; otherwise the desktop's own message becomes
// the failure.
toolResult outcome(const Status& status, std::string success) {
  return status ? toolSuccess(std::move(success)) : toolFailure(status.error().message);
}

// "Left click", "Double click", or with modifiers "ctrl+shift+left click".
std::string clickLabel(const std::string& button, std::int64_t count, const std::vector<std::string>& modifiers) {
  std::string label;
  // A count of 2 or 3 gives a label that doesn't name the button. Otherwise its first letter is
  // raised, so "right" gives "Right click". `button` must not be empty, which clickTool ensures by
  // filling in "left".
  if (count == 2) label = "Double click";
  else if (count == 3) label = "Triple click";
  else
    label = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(button[0])))) + button.substr(1) +
            " click";
  if (modifiers.empty()) return label;
  std::string held;
  for (const std::string& modifier : modifiers) held += modifier + "+";
  // The label is lowered again once modifiers stand before it: "ctrl" with a double click gives
  // "ctrl+double click".
  return held + toLower(label);
}

}  // namespace

toolResult keyTool(const toolArgs& args, const toolContext& context) {
  const std::string key(trimSpace(stringArg(args, "key")));
  if (key.empty()) return toolFailure("no key given");
  std::string description = "press " + key;
  // The window title only serves the question, so it is looked up only when approval is asked for.
  if (context.approve) {
    const std::string title = context.desktop.activeWindow();
    if (!title.empty()) description += " in " + quote(title);
  }
  if (!allowed(context, description)) return controlDeclined();
  report(context, "Pressing a key", key);
  return outcome(context.desktop.pressKey(key), "Pressed " + key + ".");
}

toolResult typeTool(const toolArgs& args, const toolContext& context) {
  const std::string text = stringArg(args, "text");
  if (text.empty()) return toolFailure("no text given");
  // Checked before the question, so the user isn't asked about a text that would be refused
  // anyway.
  const std::size_t characters = utf8::length(text);
  if (characters > typingLimit)
    return toolFailure("that is a lot of text for one action — keep it under 4000 characters");
  const std::string title = context.approve ? context.desktop.activeWindow() : "";
  // The question gives the length and the target window, not the text itself.
  const std::string description = "type " + std::to_string(characters) + " characters into " +
                                  (title.empty() ? std::string("the focused window") : quote(title));
  if (!allowed(context, description)) return controlDeclined();
  report(context, "Typing", std::to_string(characters) + " characters");
  return outcome(context.desktop.typeText(text),
                 "Typed into the focused window. Take a screenshot if the field should show the result.");
}

toolResult waitTool(const toolArgs& args, const toolContext& context) {
  const double asked = floatArg(args, "seconds", 0);
  // Written as a negated comparison so that a NaN is refused along with zero, negative and missing
  // values.
  if (!(asked > 0)) return toolFailure("seconds must be between 0.1 and 10");
  // Values above zero are brought into range and not refused: 0.05 waits 0.1 seconds and 25 waits
  // 10. The result names the time actually waited.
  const double seconds = asked < 0.1 ? 0.1 : asked > 10 ? 10 : asked;
  report(context, "Waiting", oneDecimal(seconds) + " seconds");
  // A failed wait is taken as a stop, and its wording comes from the stop's cause.
  if (!waitSeconds(seconds, context.stop)) return stoppedResult(context.stop);
  return toolSuccess("Waited " + oneDecimal(seconds) + " seconds.");
}

toolResult dragTool(const toolArgs& args, const toolContext& context) {
  // A missing coordinate becomes -1 and so fails the same check as a negative one.
  const std::int64_t x1 = intArg(args, "x1", -1), y1 = intArg(args, "y1", -1);
  const std::int64_t x2 = intArg(args, "x2", -1), y2 = intArg(args, "y2", -1);
  if (x1 < 0 || y1 < 0 || x2 < 0 || y2 < 0) return toolFailure("x1, y1, x2 and y2 must be screen coordinates");
  const std::string button = stringArg(args, "button");
  const std::string path = point(x1, y1) + " to " + point(x2, y2);
  if (!allowed(context, "drag from " + path)) return controlDeclined();
  // The HUD is given the end point of the drag, not its start.
  report(context, "Dragging", path, x2, y2);
  return outcome(context.desktop.dragMouse(x1, y1, x2, y2, button.empty() ? "left" : button),
                 "Dragged from " + path + ".");
}

toolResult moveTool(const toolArgs& args, const toolContext& context) {
  const std::int64_t x = intArg(args, "x", -1), y = intArg(args, "y", -1);
  if (x < 0 || y < 0) return toolFailure("x and y must be screen coordinates");
  if (!allowed(context, "move the pointer to " + point(x, y))) return controlDeclined();
  report(context, "Moving the pointer", std::to_string(x) + ", " + std::to_string(y), x, y);
  return outcome(context.desktop.moveMouse(x, y), "Pointer moved to " + point(x, y) + ".");
}

toolResult clickTool(const toolArgs& args, const toolContext& context) {
  const std::int64_t x = intArg(args, "x", -1), y = intArg(args, "y", -1);
  if (x < 0 || y < 0) return toolFailure("x and y must be screen coordinates");
  std::string button = stringArg(args, "button");
  if (button.empty()) button = "left";
  // Brought into 1 to 3, the counts clickLabel has words for: 0 becomes 1 and 7 becomes 3.
  const std::int64_t count = std::clamp<std::int64_t>(intArg(args, "click_count", 1), 1, 3);
  const std::vector<std::string> modifiers = stringListArg(args, "modifiers");
  const std::string label = clickLabel(button, count, modifiers);
  // The same label serves three times: in lower case in the question, then as it stands in the HUD
  // and in the result.
  if (!allowed(context, toLower(label) + " at " + point(x, y))) return controlDeclined();
  report(context, label, "at " + std::to_string(x) + ", " + std::to_string(y), x, y);
  return outcome(context.desktop.clickMouse(x, y, button, count, modifiers), label + " at " + point(x, y) + ".");
}

toolResult focusTool(const toolArgs& args, const toolContext& context) {
  const std::string title(trimSpace(stringArg(args, "title")));
  if (title.empty()) return toolFailure("title is required");
  if (!allowed(context, "bring " + quote(title) + " to the front")) return controlDeclined();
  report(context, "Bringing a window forward", title);
  Result<std::string> active = context.desktop.focusWindow(title);
  if (!active) return toolFailure(active.error().message);
  // Names the window that focusWindow returned, which need not read the same as the title asked
  // for.
  return toolSuccess("Focused " + quote(*active) + ". Typing and key presses now go there.");
}

toolResult scrollTool(const toolArgs& args, const toolContext& context) {
  // A missing amount becomes 0 and is refused like a given zero; the sign is passed on to the
  // desktop unchanged.
  const std::int64_t amount = intArg(args, "amount", 0);
  if (amount == 0) return toolFailure("amount must be a non-zero number of pixels");
  const std::int64_t x = intArg(args, "x", -1), y = intArg(args, "y", -1);
  const std::string pixels = std::to_string(amount) + " pixels";
  if (!allowed(context, "scroll " + pixels)) return controlDeclined();
  // The position is optional: the pointer is moved first only when both coordinates are given,
  // otherwise the scroll happens without a move. If the move fails, nothing is scrolled.
  if (x >= 0 && y >= 0) {
    if (Status moved = context.desktop.moveMouse(x, y); !moved) return toolFailure(moved.error().message);
  }
  report(context, "Scrolling", pixels, x, y);
  return outcome(context.desktop.scroll(amount), "Scrolled " + pixels + ".");
}

toolResult windowsTool(const toolArgs&, const toolContext& context) {
  report(context, "Looking at windows", "finding the active window");
  Result<std::string> list = context.desktop.listWindows();
  if (!list) return toolFailure(list.error().message);
  return toolSuccess(std::move(*list));
}

toolResult screenInfoTool(const toolArgs&, const toolContext& context) {
  report(context, "Reading the screen", "screen size and pointer");
  Result<std::string> screen = context.desktop.screenInfo();
  if (!screen) return toolFailure(screen.error().message);
  const std::string title = context.desktop.activeWindow();
  // An empty title just leaves the window out; the screen information still counts as a success.
  if (title.empty()) return toolSuccess(std::move(*screen));
  return toolSuccess(*screen + "; active window " + quote(title));
}

toolResult stoppedResult(const stopCheck& stop) {
  // The full stop is added first, so the text has at least one character when front() is used
  // below.
  std::string text = stopWording(stop.cause()) + ".";
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  text.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(text.front())));
  return toolFailure(std::move(text));
}

}  // namespace tolvo
