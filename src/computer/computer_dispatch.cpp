/*
 * Runs one computer-use tool call from its raw JSON arguments to a result text. runComputerTool()
 * checks for a stop, decodes the arguments and looks the name up in a table of handlers that share
 * one signature. A handler that acts on the desktop validates its arguments, passes the approval
 * gate, announces the action on the overlay and then performs it, in that order. Handlers that
 * just wait or look skip the gate. Failures come back as tool results with a message.
 */
#include "computer/computer_dispatch.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

#include "computer/computer_approval.h"
#include "computer/desktop_overlay.h"
#include "computer/keyboard_actions.h"
#include "computer/pointer_actions.h"
#include "computer/screen_queries.h"
#include "computer/screenshot_tool.h"
#include "computer/window_actions.h"
#include "session/turn_state.h"
#include "util/quote.h"
#include "util/strings.h"
#include "util/utf8.h"
#include "workspace/tool_args.h"

namespace tolvo {
namespace {

using json::Value;

constexpr std::string_view declined =
    "The user declined computer control for this turn. Stop and ask them to allow it if they want you to continue.";
constexpr std::size_t typingLimit = 4000;

// Fixed to one decimal, so the progress line and the result show the same figure: 2 becomes "2.0".
std::string oneDecimal(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return buffer;
}

std::string point(std::int64_t x, std::int64_t y) { return std::to_string(x) + "," + std::to_string(y); }

// Whether an acting tool may go ahead: always without the approval flag,
// else as the per-turn approval says.
struct approvalGate {
  // The gate keeps a reference to the prompt, so it must not outlive the call it was made for.
  bool approve;
  const approvalPrompt& ask;
  // With the flag off, the short circuit means computerApproval() isn't called at all.
  bool allows(const std::string& description) const { return !approve || computerApproval(description, ask); }
};

// Coordinates default to 0, 0 for actions that have no place on the screen.
void report(const std::string& action, const std::string& detail, std::int64_t x = 0, std::int64_t y = 0) {
  computerOverlay().begin(action, detail, static_cast<int>(x), static_cast<int>(y));
}

toolResult outcome(const Status& status, std::string success) {
  return status ? toolSuccess(std::move(success)) : toolFailure(status.error().message);
}

toolResult keyTool(const Value& args, const approvalGate& gate) {
  // Surrounding blanks are dropped first, so a key made of blanks alone is refused as missing.
  const std::string key(trimSpace(stringArg(args, "key")));
  if (key.empty()) return toolFailure("no key given");
  std::string description = "press " + key;
  // The active window is looked up just for the wording of the question, so the lookup is skipped
  // when nobody is asked.
  if (gate.approve) {
    const std::string title = activeWindow();
    if (!title.empty()) description += " in " + quote(title);
  }
  // Asked before report(), so a declined action is never announced on the overlay.
  if (!gate.allows(description)) return toolFailure(std::string(declined));
  report("Pressing a key", key);
  return outcome(pressKey(key), "Pressed " + key + ".");
}

toolResult typeTool(const Value& args, const approvalGate& gate) {
  const std::string text = stringArg(args, "text");
  // Unlike a key name, the text isn't trimmed: blanks and line breaks in it are part of what gets
  // typed.
  if (text.empty()) return toolFailure("no text given");
  // The limit applies to characters rather than bytes, so text outside ASCII isn't penalised for
  // its longer encoding. Exactly 4000 characters still pass.
  const std::size_t characters = utf8::length(text);
  if (characters > typingLimit)
    return toolFailure("that is a lot of text for one action — keep it under 4000 characters");
  const std::string title = gate.approve ? activeWindow() : "";
  const std::string description = "type " + std::to_string(characters) + " characters into " +
                                  (title.empty() ? std::string("the focused window") : quote(title));
  if (!gate.allows(description)) return toolFailure(std::string(declined));
  report("Typing", std::to_string(characters) + " characters");
  return outcome(typeText(text),
                 "Typed into the focused window. Take a screenshot if the field should show the result.");
}

toolResult waitTool(const Value& args, const approvalGate&) {
  const double asked = floatArg(args, "seconds", 0);
  // Written as a negated comparison so that NaN is refused too. A missing value reads as 0 and
  // ends here.
  if (!(asked > 0)) return toolFailure("seconds must be between 0.1 and 10");
  // Positive values out of range are adjusted instead of refused: 0.02 waits 0.1 and 30 waits 10.
  // The messages below then state the adjusted time, not the one asked for.
  const double seconds = asked < 0.1 ? 0.1 : asked > 10 ? 10 : asked;
  report("Waiting", oneDecimal(seconds) + " seconds");
  if (!waitSeconds(seconds)) {
    // The HUD takes precedence: the short wording is used only when the interrupted flag is set
    // and the HUD did not stop the turn.
    const bool byCtrlC = turnState().interrupted.load() != 0 && !hudWasInterrupted();
    return toolFailure(byCtrlC ? "Stopped." : "Stopped from the Tolvo HUD.");
  }
  return toolSuccess("Waited " + oneDecimal(seconds) + " seconds.");
}

toolResult dragTool(const Value& args, const approvalGate& gate) {
  // The default of -1 sends a missing coordinate into the same refusal as a negative one, while 0
  // stays a usable screen edge.
  const std::int64_t x1 = intArg(args, "x1", -1), y1 = intArg(args, "y1", -1);
  const std::int64_t x2 = intArg(args, "x2", -1), y2 = intArg(args, "y2", -1);
  if (x1 < 0 || y1 < 0 || x2 < 0 || y2 < 0) return toolFailure("x1, y1, x2 and y2 must be screen coordinates");
  const std::string button = stringArg(args, "button");
  const std::string path = point(x1, y1) + " to " + point(x2, y2);
  if (!gate.allows("drag from " + path)) return toolFailure(std::string(declined));
  // The overlay gets the end point of the drag as its position; the start appears only in the
  // text.
  report("Dragging", path, x2, y2);
  return outcome(dragMouse(x1, y1, x2, y2, button.empty() ? "left" : button), "Dragged from " + path + ".");
}

toolResult moveTool(const Value& args, const approvalGate& gate) {
  const std::int64_t x = intArg(args, "x", -1), y = intArg(args, "y", -1);
  if (x < 0 || y < 0) return toolFailure("x and y must be screen coordinates");
  if (!gate.allows("move the pointer to " + point(x, y))) return toolFailure(std::string(declined));
  report("Moving the pointer", std::to_string(x) + ", " + std::to_string(y), x, y);
  return outcome(moveMouse(x, y), "Pointer moved to " + point(x, y) + ".");
}

// "Left click", "Double click", or with modifiers "ctrl+shift+left click".
std::string clickLabel(const std::string& button, std::int64_t count, const std::vector<std::string>& modifiers) {
  std::string label;
  // The button name appears in the single-click label alone. That branch reads button[0], so
  // callers must pass a non-empty button; clickTool() fills in "left" first.
  if (count == 2) label = "Double click";
  else if (count == 3) label = "Triple click";
  else
    label = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(button[0])))) + button.substr(1) +
            " click";
  if (modifiers.empty()) return label;
  std::string held;
  for (const std::string& modifier : modifiers) held += modifier + "+";
  // The click part is lowered to read on from the modifiers: ctrl with a double click gives
  // "ctrl+double click".
  return held + toLower(label);
}

toolResult clickTool(const Value& args, const approvalGate& gate) {
  const std::int64_t x = intArg(args, "x", -1), y = intArg(args, "y", -1);
  if (x < 0 || y < 0) return toolFailure("x and y must be screen coordinates");
  std::string button = stringArg(args, "button");
  if (button.empty()) button = "left";
  // Clamped rather than refused: 0 becomes 1 and 5 becomes 3, which keeps the count within what
  // clickLabel() can name.
  const std::int64_t count = std::clamp<std::int64_t>(intArg(args, "click_count", 1), 1, 3);
  const std::vector<std::string> modifiers = stringListArg(args, "modifiers");
  const std::string label = clickLabel(button, count, modifiers);
  // The label is lowered because it continues a sentence here, whereas the overlay and the result
  // start with it.
  if (!gate.allows(toLower(label) + " at " + point(x, y))) return toolFailure(std::string(declined));
  report(label, "at " + std::to_string(x) + ", " + std::to_string(y), x, y);
  return outcome(clickMouseAdvanced(x, y, button, count, modifiers), label + " at " + point(x, y) + ".");
}

toolResult focusTool(const Value& args, const approvalGate& gate) {
  const std::string title(trimSpace(stringArg(args, "title")));
  if (title.empty()) return toolFailure("title is required");
  if (!gate.allows("bring " + quote(title) + " to the front")) return toolFailure(std::string(declined));
  report("Bringing a window forward", title);
  Result<std::string> active = focusWindow(title);
  if (!active) return toolFailure(active.error().message);
  // Names the window that focusWindow() returned, which may differ from the title asked for.
  return toolSuccess("Focused " + quote(*active) + ". Typing and key presses now go there.");
}

toolResult scrollTool(const Value& args, const approvalGate& gate) {
  // The sign is kept through to scrollScreen(), so negative amounts are valid; just 0, also the
  // value when missing, is refused.
  const std::int64_t amount = intArg(args, "amount", 0);
  if (amount == 0) return toolFailure("amount must be a non-zero number of pixels");
  const std::int64_t x = intArg(args, "x", -1), y = intArg(args, "y", -1);
  const std::string pixels = std::to_string(amount) + " pixels";
  if (!gate.allows("scroll " + pixels)) return toolFailure(std::string(declined));
  // The position is optional and needs both coordinates; with one missing, the pointer stays where
  // it is. The move comes before the scroll, and if it fails nothing is scrolled.
  if (x >= 0 && y >= 0) {
    if (Status moved = moveMouse(x, y); !moved) return toolFailure(moved.error().message);
  }
  report("Scrolling", pixels, x, y);
  return outcome(scrollScreen(amount), "Scrolled " + pixels + ".");
}

toolResult windowsTool(const Value&, const approvalGate&) {
  // Looking at windows changes nothing on the desktop, so this goes ahead without asking.
  report("Looking at windows", "finding the active window");
  Result<std::string> list = listWindows();
  if (!list) return toolFailure(list.error().message);
  return toolSuccess(std::move(*list));
}

toolResult screenInfoTool(const Value&, const approvalGate&) {
  report("Reading the screen", "screen size and pointer");
  Result<std::string> screen = screenInfo();
  if (!screen) return toolFailure(screen.error().message);
  const std::string title = activeWindow();
  // An empty title means there is no window to name, and the screen details are returned alone.
  if (title.empty()) return toolSuccess(std::move(*screen));
  return toolSuccess(*screen + "; active window " + quote(title));
}

// Adapts screenshotTool(), which takes no gate, to the signature the table needs.
toolResult screenshotCall(const Value& args, const approvalGate&) { return screenshotTool(args); }

struct computerTool {
  std::string_view name;
  toolResult (*run)(const Value& args, const approvalGate& gate);
};

// Searched from the top by exact name. A new tool needs an entry here to be reachable.
constexpr computerTool handlers[] = {
    {"computer_key", keyTool},
    {"computer_type", typeTool},
    {"computer_wait", waitTool},
    {"computer_drag", dragTool},
    {"computer_move", moveTool},
    {"computer_click", clickTool},
    {"computer_focus", focusTool},
    {"computer_scroll", scrollTool},
    {"computer_windows", windowsTool},
    {"computer_screenshot", screenshotCall},
    {"computer_screen_info", screenInfoTool},
};

}  // namespace

toolResult runComputerTool(const ToolCall& call, bool approve, const approvalPrompt& ask) {
  // Stops are checked before the arguments are decoded, so a call left over after a stop neither
  // asks the user nor touches the desktop. With both kinds of stop set, the HUD message wins.
  if (hudWasInterrupted() || computerOverlay().stopRequested()) return toolFailure("Stopped from the Tolvo HUD.");
  if (turnState().interrupted.load() != 0) return toolFailure("Stopped.");
  Result<Value> args = decodeToolArguments(call.Function.Arguments);
  if (!args) return toolFailure("invalid arguments: " + args.error().message);
  // The gate is a temporary that lives until the handler returns, which is long enough for the
  // references it holds.
  for (const computerTool& tool : handlers)
    if (tool.name == call.Function.Name) return tool.run(*args, approvalGate{approve, ask});
  return toolFailure("unknown computer tool: " + call.Function.Name);
}

}  // namespace tolvo
