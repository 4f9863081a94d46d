/*
 * Checks the tool definitions that the model receives for computer use. schemas() turns each row
 * of computerTools() into its JSON schema in table order, and the tests address tools by their
 * position in that list. The first test covers the names, order, argument types and required lists
 * of the whole set, the second compares three schemas character by character, and the third checks
 * descriptions in the rest. Adding, removing or moving a tool therefore means updating the
 * expected table and the indexes used here.
 */
#include "computer/computer_tools.h"

#include <gtest/gtest.h>

namespace tolvo {
namespace {

// Returns a reference into the object, or to a static null value when the name is absent, so a
// test can check for absence with isNull(). The object must outlive the result, which is why the
// tests keep the schema list in a local variable.
const json::Value& member(const json::Value& object, std::string_view name) {
  static const json::Value none;
  for (const auto& [key, value] : object.members())
    if (key == name) return value;
  return none;
}

std::vector<json::Value> schemas() {
  std::vector<json::Value> tools;
  for (const toolRow& row : computerTools()) tools.push_back(toolSchema(row));
  return tools;
}

std::vector<std::string> texts(const json::Value& array) {
  std::vector<std::string> out;
  for (const json::Value& item : array.items()) out.push_back(item.asString());
  return out;
}

// Properties come out in alphabetical order, while the required list keeps the order in which it
// was written: for computer_drag the properties read x1, x2, y1, y2 and the required list x1, y1,
// x2, y2.
TEST(ComputerTools, ElevenToolsInOrderWithTheirRequiredArguments) {
  const struct {
    const char* name;
    std::vector<std::string> properties;  // as written: alphabetical
    // No value means that the schema has no "required" key at all, which is different from an
    // empty list.
    std::optional<std::vector<std::string>> required;
  } expected[] = {
      {"computer_screenshot", {"region"}, std::nullopt},
      {"computer_screen_info", {}, std::nullopt},
      {"computer_windows", {}, std::nullopt},
      {"computer_focus", {"title"}, std::vector<std::string>{"title"}},
      {"computer_move", {"x", "y"}, std::vector<std::string>{"x", "y"}},
      {"computer_click", {"button", "click_count", "modifiers", "x", "y"}, std::vector<std::string>{"x", "y"}},
      {"computer_drag", {"button", "x1", "x2", "y1", "y2"}, std::vector<std::string>{"x1", "y1", "x2", "y2"}},
      {"computer_type", {"text"}, std::vector<std::string>{"text"}},
      {"computer_key", {"key"}, std::vector<std::string>{"key"}},
      {"computer_scroll", {"amount", "x", "y"}, std::vector<std::string>{"amount"}},
      {"computer_wait", {"seconds"}, std::vector<std::string>{"seconds"}},
  };
  const std::vector<json::Value> tools = schemas();
  // Stops here on a wrong count, because the loop uses the same index for both lists.
  ASSERT_EQ(tools.size(), std::size(expected));
  for (std::size_t i = 0; i < tools.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(member(tools[i], "type").asString(), "function");
    const json::Value& function = member(tools[i], "function");
    EXPECT_EQ(member(function, "name").asString(), expected[i].name);
    const json::Value& parameters = member(function, "parameters");
    EXPECT_EQ(member(parameters, "type").asString(), "object");
    ASSERT_TRUE(member(parameters, "properties").isObject());
    std::vector<std::string> names;
    for (const auto& [name, schema] : member(parameters, "properties").members()) {
      names.push_back(name);
      // Comparing two booleans checks both directions at once: seconds must be a number, and an
      // argument with another name must not be. If x became a "number", the left side would be
      // false and the right side true. The next check does the same for modifiers and "array".
      EXPECT_EQ(name == "seconds", member(schema, "type").asString() == "number") << name;
      EXPECT_EQ(name == "modifiers", member(schema, "type").asString() == "array") << name;
    }
    EXPECT_EQ(names, expected[i].properties);
    if (expected[i].required) EXPECT_EQ(texts(member(parameters, "required")), *expected[i].required);
    else EXPECT_TRUE(member(parameters, "required").isNull());
  }
}

// The three tools cover different shapes: a nested object with its own required list, a tool
// without arguments, and one with an enum and an array. The comparison is on the written text, so
// key order and escaping count as well as content.
TEST(ComputerTools, SchemasAreWrittenExactly) {
  const std::vector<json::Value> tools = schemas();
  EXPECT_EQ(json::toJson(tools[0]),
            R"({"function":{"description":"Capture the screen and attach a copy to your next turn, or capture one )"
            R"(region at full resolution when small text is hard to read. The result explains how image pixels map )"
            R"(to screen coordinates. Take one before acting and one after acting to verify the result.",)"
            R"("name":"computer_screenshot","parameters":{"properties":{"region":{"description":"Optional screen )"
            R"(rectangle to capture. Use it to zoom into a dialog, toolbar or a few lines of text.","properties":{)"
            R"("height":{"description":"Height in screen pixels.","type":"integer"},)"
            R"("width":{"description":"Width in screen pixels.","type":"integer"},)"
            R"("x":{"description":"Left edge in screen pixels.","type":"integer"},)"
            R"("y":{"description":"Top edge in screen pixels.","type":"integer"}},)"
            R"("required":["x","y","width","height"],"type":"object"}},"type":"object"}},"type":"function"})");
  // A tool without arguments still has an empty "properties" object, and its "required" key is
  // left out.
  EXPECT_EQ(json::toJson(tools[1]),
            R"({"function":{"description":"Return the primary screen size, the pointer position and the active )"
            R"(window.","name":"computer_screen_info","parameters":{"properties":{},"type":"object"}},)"
            R"("type":"function"})");
  EXPECT_EQ(json::toJson(tools[5]),
            R"({"function":{"description":"Click at screen coordinates. Set click_count to 2 for a double-click or )"
            R"(3 for a triple-click. modifiers holds keys held during the click, e.g. [\"ctrl\"] or [\"shift\"].",)"
            R"("name":"computer_click","parameters":{"properties":{)"
            R"("button":{"description":"Defaults to left.","enum":["left","right","middle"],"type":"string"},)"
            R"("click_count":{"description":"1, 2 or 3 clicks. Defaults to 1.","type":"integer"},)"
            R"("modifiers":{"description":"Held keys: ctrl, shift, alt, cmd. Optional.","items":{"type":"string"},)"
            R"("type":"array"},)"
            R"("x":{"description":"Pixels from the left edge.","type":"integer"},)"
            R"("y":{"description":"Pixels from the top edge.","type":"integer"}},)"
            R"("required":["x","y"],"type":"object"}},"type":"function"})");
}

// The rows cover the tools that are not compared in full above, each with its description and at
// most one property. These texts tell the model when to use a tool, so a change of wording has to
// be made here as well.
TEST(ComputerTools, DescriptionsAreTheModelsInstructions) {
  const struct {
    std::size_t index;
    const char* description;
    const char* property;
    const char* propertyDescription;
  } cases[] = {
      {2,
       "List visible windows with their titles and size/position where the OS exposes them, marking the active "
       "one. Use it to choose a target before clicking or typing.",
       nullptr, nullptr},
      {3,
       "Bring a window to the front by part of its title. Do this before typing so the text does not land in the "
       "wrong window; run computer_windows first to see the exact titles.",
       "title",
       "Part of the window title, e.g. \"Firefox\" or \"report.txt\". Run computer_windows first to see the "
       "exact titles."},
      {4, "Move the mouse pointer to screen coordinates without clicking. Useful to reveal a hover menu.", "y",
       "Pixels from the top edge."},
      {6,
       "Press at the first point, move to the second and release. Use it for sliders, selecting text, moving "
       "windows or dragging files.",
       "x2", "End x in screen pixels."},
      {7,
       "Type text into whatever window has focus. Click the field first. Keep each call short and use computer_key "
       "for shortcuts.",
       "text", "Text to type."},
      {8,
       "Press a key or shortcut in the focused window, e.g. enter, tab, escape, ctrl+c, cmd+v, alt+tab, "
       "ctrl+shift+t.",
       "key", "Key name or '+' separated shortcut."},
      {9,
       "Scroll the focused window, optionally after moving the pointer to a point. Positive scrolls down, negative "
       "up.",
       "amount", "Pixels to scroll (120 per wheel notch)."},
      {10,
       "Pause for a moment so an app can open, load or save. Watches the stop control, so a tap on the banner ends "
       "the wait immediately.",
       "seconds", "How long to wait, 0.1 to 10 seconds."},
  };
  const std::vector<json::Value> tools = schemas();
  for (const auto& c : cases) {
    const json::Value& function = member(tools[c.index], "function");
    EXPECT_EQ(member(function, "description").asString(), c.description);
    // computer_windows takes no arguments, so its row has no property to look up.
    if (!c.property) continue;
    const json::Value& property = member(member(member(function, "parameters"), "properties"), c.property);
    EXPECT_EQ(member(property, "description").asString(), c.propertyDescription);
  }
  // Each table row has room for one property, so further ones of computer_scroll and computer_drag
  // are checked separately, including the list of buttons a drag accepts.
  const json::Value& scroll = member(member(member(tools[9], "function"), "parameters"), "properties");
  EXPECT_EQ(member(member(scroll, "x"), "description").asString(), "Optional x to move the pointer to first.");
  const json::Value& drag = member(member(member(tools[6], "function"), "parameters"), "properties");
  EXPECT_EQ(texts(member(member(drag, "button"), "enum")), (std::vector<std::string>{"left", "right", "middle"}));
  EXPECT_EQ(member(member(drag, "y1"), "description").asString(), "Start y in screen pixels.");
}

}  // namespace
}  // namespace tolvo
