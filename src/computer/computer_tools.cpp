/*
 * Pairs the name, description and argument schema of each computer tool with the handler that runs
 * it. Small helpers make the schema pieces that do not fit a plain row, and the table is put
 * together on the first call and then shared by its callers. Some texts state limits and defaults
 * that other code applies on its own, such as the limit of three clicks in clickScript, so a
 * change to one needs the same change to the other.
 */
#include "computer/computer_tools.h"

#include <initializer_list>
#include <string>

#include "computer/computer_handlers.h"
#include "computer/screenshot_tool.h"

namespace tolvo {
namespace {

using json::Value;

// Wraps C strings as a JSON array in the order given, for the enum and required lists of the
// schemas; an empty list gives an empty array.
Value strings(std::initializer_list<const char*> items) {
  std::vector<Value> values;
  for (const char* item : items) values.push_back(Value::makeString(item));
  return Value::makeArray(std::move(values));
}

// Shared by the click and drag rows, so both offer the same three names, and neither row requires
// it. buttonNamed maps any word other than right or middle to left, which agrees with the default
// stated here.
toolProperty buttonProperty() {
  return {"button", "string", "Defaults to left.", {{"enum", strings({"left", "right", "middle"})}}};
}

// The screenshot's optional rectangle: an object argument whose four members
// are required inside it.
toolProperty regionProperty() {
  // The four members differ only in their description, so one lambda makes them all as integers.
  const auto edge = [](const char* description) {
    return sortedObject({{"type", Value::makeString("integer")}, {"description", Value::makeString(description)}});
  };
  // The last part holds the extra schema members. Its required list is separate from the row's
  // own: a call may leave region out, but a region given with only x and y does not meet the
  // schema.
  return {"region",
          "object",
          "Optional screen rectangle to capture. Use it to zoom into a dialog, toolbar or a few lines of text.",
          {{"properties", sortedObject({{"x", edge("Left edge in screen pixels.")},
                                        {"y", edge("Top edge in screen pixels.")},
                                        {"width", edge("Width in screen pixels.")},
                                        {"height", edge("Height in screen pixels.")}})},
           {"required", strings({"x", "y", "width", "height"})}}};
}

}  // namespace

// The reference stays valid for the rest of the program, so a caller need not copy the rows.
const std::vector<toolRow>& computerTools() {
  // Built once, even when several threads make the first call together. A row holds the name,
  // description, properties, required names, handler and a pointer to the Config member Computer,
  // the same in all rows. Each required name must match a property of its row. computer_scroll,
  // for example, has amount, x and y but requires only amount, so a call with amount 240 alone is
  // complete and means two notches down. The order of the rows is the order the model sees.
  static const std::vector<toolRow> table{
      {"computer_screenshot",
       "Capture the screen and attach a copy to your next turn, or capture one region at full resolution "
       "when small text is hard to read. The result explains how image pixels map to screen coordinates. "
       "Take one before acting and one after acting to verify the result.",
       {regionProperty()},
       {},
       screenshotTool,
       &Config::Computer},
      {"computer_screen_info",
       "Return the primary screen size, the pointer position and the active window.",
       {},
       {},
       screenInfoTool,
       &Config::Computer},
      {"computer_windows",
       "List visible windows with their titles and size/position where the OS exposes them, marking the "
       "active one. Use it to choose a target before clicking or typing.",
       {},
       {},
       windowsTool,
       &Config::Computer},
      {"computer_focus",
       "Bring a window to the front by part of its title. Do this before typing so the text does not land "
       "in the wrong window; run computer_windows first to see the exact titles.",
       {{"title", "string",
         "Part of the window title, e.g. \"Firefox\" or \"report.txt\". Run computer_windows first to see "
         "the exact titles."}},
       {"title"},
       focusTool,
       &Config::Computer},
      {"computer_move",
       "Move the mouse pointer to screen coordinates without clicking. Useful to reveal a hover menu.",
       {{"x", "integer", "Pixels from the left edge."}, {"y", "integer", "Pixels from the top edge."}},
       {"x", "y"},
       moveTool,
       &Config::Computer},
      {"computer_click",
       "Click at screen coordinates. Set click_count to 2 for a double-click or 3 for a triple-click. "
       "modifiers holds keys held during the click, e.g. [\"ctrl\"] or [\"shift\"].",
       {{"x", "integer", "Pixels from the left edge."},
        {"y", "integer", "Pixels from the top edge."},
        buttonProperty(),
        {"click_count", "integer", "1, 2 or 3 clicks. Defaults to 1."},
        {"modifiers",
         "array",
         "Held keys: ctrl, shift, alt, cmd. Optional.",
         {{"items", sortedObject({{"type", Value::makeString("string")}})}}}},
       {"x", "y"},
       clickTool,
       &Config::Computer},
      {"computer_drag",
       "Press at the first point, move to the second and release. Use it for sliders, selecting text, "
       "moving windows or dragging files.",
       {{"x1", "integer", "Start x in screen pixels."},
        {"y1", "integer", "Start y in screen pixels."},
        {"x2", "integer", "End x in screen pixels."},
        {"y2", "integer", "End y in screen pixels."},
        buttonProperty()},
       {"x1", "y1", "x2", "y2"},
       dragTool,
       &Config::Computer},
      {"computer_type",
       "Type text into whatever window has focus. Click the field first. Keep each call short and use "
       "computer_key for shortcuts.",
       {{"text", "string", "Text to type."}},
       {"text"},
       typeTool,
       &Config::Computer},
      {"computer_key",
       "Press a key or shortcut in the focused window, e.g. enter, tab, escape, ctrl+c, cmd+v, alt+tab, "
       "ctrl+shift+t.",
       {{"key", "string", "Key name or '+' separated shortcut."}},
       {"key"},
       keyTool,
       &Config::Computer},
      {"computer_scroll",
       "Scroll the focused window, optionally after moving the pointer to a point. Positive scrolls down, "
       "negative up.",
       {{"amount", "integer", "Pixels to scroll (120 per wheel notch)."},
        {"x", "integer", "Optional x to move the pointer to first."},
        {"y", "integer", "Optional y to move the pointer to first."}},
       {"amount"},
       scrollTool,
       &Config::Computer},
      {"computer_wait",
       "Pause for a moment so an app can open, load or save. Watches the stop control, so a tap on the "
       "banner ends the wait immediately.",
       {{"seconds", "number", "How long to wait, 0.1 to 10 seconds."}},
       {"seconds"},
       waitTool,
       &Config::Computer},
  };
  return table;
}

}  // namespace tolvo
