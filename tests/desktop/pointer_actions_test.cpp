/*
 * Checks the PowerShell scripts behind moving, clicking, dragging and scrolling, and that the
 * desktop's actions run them. The first tests call the script generators directly and compare
 * their text with pieces built by the small helpers below. The fixture tests then go through
 * bench.desktop and look at what the fake desktop recorded. Together they fix the order of events
 * within a script, the rounding of drag steps and wheel turns, and how failures are passed on.
 */
#include "desktop/pointer_actions.h"

#include <gtest/gtest.h>

#include "support/fake_desktop.h"
#include "support/tool_bench.h"

namespace tolvo {
namespace {

// The class differs from script to script: each declares just the imports it calls, so the
// expected declaration is passed in.
std::string header(const std::string& classDeclaration) {
  return "Add-Type -TypeDefinition @'\nusing System; using System.Text; using System.Runtime.InteropServices;\n" +
         classDeclaration + "\n'@\n";
}

const std::string setCursorPos = "[DllImport(\"user32.dll\")] public static extern bool SetCursorPos(int x, int y);";
// The wheel turn d is a signed int, since scrolling can send -120; a uint parameter would not take
// that value.
const std::string mouseEvent =
    "[DllImport(\"user32.dll\")] public static extern void mouse_event(uint f, uint dx, uint dy, int d, UIntPtr e);";
const std::string keybdEvent =
    "[DllImport(\"user32.dll\")] public static extern void keybd_event(byte vk, byte scan, uint flags, UIntPtr "
    "extra);";

// The movement arguments stay 0 because SetCursorPos has placed the pointer beforehand, and the
// button event happens where it stands. The delta matters only for the wheel.
std::string mouse(const std::string& cls, const char* flags, const char* delta = "0") {
  return "[" + cls + "]::mouse_event(" + flags + ", 0, 0, " + delta + ", [UIntPtr]::Zero)\n";
}
// SetCursorPos returns a bool, which PowerShell would write to the script's output; Out-Null
// swallows it.
std::string cursor(const std::string& cls, int x, int y) {
  return "[" + cls + "]::SetCursorPos(" + std::to_string(x) + ", " + std::to_string(y) + ") | Out-Null\n";
}
// Tied to TClick2, the one class here that declares keybd_event. As flags, 0 presses and 2
// releases.
std::string key(const char* code, int flags) {
  return std::string("[TClick2]::keybd_event(") + code + ", 0, " + std::to_string(flags) + ", [UIntPtr]::Zero)\n";
}
std::string pause(int ms) { return "Start-Sleep -Milliseconds " + std::to_string(ms) + "\n"; }

TEST(PointerScripts, MoveSetsTheCursorOnly) {
  EXPECT_EQ(moveScript(640, 360),
            header("public class TPointer { " + setCursorPos + " }") + cursor("TPointer", 640, 360));
}

TEST(PointerScripts, DoubleRightClickWithShiftAndCtrlHoldsThemAroundTheClicks) {
  const std::string clickClass =
      header("public class TClick2 { " + setCursorPos + " " + mouseEvent + " " + keybdEvent + " }");
  // Both modifiers are pressed once before the first click and released in reverse after the last,
  // so they cover the whole double click. 0x0008 and 0x0010 are the right button going down and
  // up. The 90 ms pause stands between the clicks, with none after the second.
  EXPECT_EQ(clickScript(10, 20, "right", 2, {"Shift", "ctrl"}),
            clickClass + cursor("TClick2", 10, 20) + key("0x10", 0) + key("0x11", 0) + mouse("TClick2", "0x0008") +
                mouse("TClick2", "0x0010") + pause(90) + mouse("TClick2", "0x0008") + mouse("TClick2", "0x0010") +
                key("0x11", 2) + key("0x10", 2));
}

TEST(PointerScripts, ClickCountIsClampedAndUnknownButtonsAndModifiersFallBack) {
  // Counts left presses by their flag 0x0002. The leading :: and the flag keep the import
  // declaration, which also contains mouse_event, from being counted.
  const auto clicks = [](const std::string& script) {
    std::size_t count = 0;
    // The next search starts one past the last match; starting at the match itself would find it
    // again without end.
    for (std::size_t at = script.find("::mouse_event(0x0002"); at != std::string::npos;
         at = script.find("::mouse_event(0x0002", at + 1))
      ++count;
    return count;
  };
  // The count is held between 1 and 3, so 0 and -3 give one click and 7 gives three.
  EXPECT_EQ(clicks(clickScript(1, 1, "left", 0, {})), 1u);
  EXPECT_EQ(clicks(clickScript(1, 1, "left", -3, {})), 1u);
  EXPECT_EQ(clicks(clickScript(1, 1, "left", 3, {})), 3u);
  EXPECT_EQ(clicks(clickScript(1, 1, "left", 7, {})), 3u);
  // The counter sees left presses only, so a count of 1 shows that an empty or unknown button name
  // is taken as left.
  EXPECT_EQ(clicks(clickScript(1, 1, "", 1, {})), 1u);
  EXPECT_EQ(clicks(clickScript(1, 1, "thumb", 1, {"hyper"})), 1u);
  // The class still declares keybd_event, followed by its parameter types. Searching with the 0x
  // of a key code finds calls alone, and an unknown modifier must produce none.
  EXPECT_EQ(clickScript(1, 1, "thumb", 1, {"hyper"}).find("keybd_event(0x"), std::string::npos);
  EXPECT_NE(clickScript(1, 1, "MIDDLE", 1, {}).find("mouse_event(0x0020"), std::string::npos);
}

TEST(PointerScripts, DragMovesInTwelveTruncatedSteps) {
  // Builds the expected script from the start point and the twelve steps: the button goes down
  // after a 60 ms pause, each step is followed by 15 ms, and the release comes after the last one.
  const auto steps = [](int x1, int y1, std::vector<std::pair<int, int>> points) {
    std::string expected = header("public class TDrag { " + setCursorPos + " " + mouseEvent + " }") +
                           cursor("TDrag", x1, y1) + pause(60) + mouse("TDrag", "0x0002");
    for (const auto& [x, y] : points) expected += cursor("TDrag", x, y) + pause(15);
    return expected + mouse("TDrag", "0x0004");
  };
  // Here each twelfth is exactly 10 across and 2 down, so no rounding takes part.
  EXPECT_EQ(dragScript(0, 0, 120, 24, "left"), steps(0, 0,
                                                     {{10, 2},
                                                      {20, 4},
                                                      {30, 6},
                                                      {40, 8},
                                                      {50, 10},
                                                      {60, 12},
                                                      {70, 14},
                                                      {80, 16},
                                                      {90, 18},
                                                      {100, 20},
                                                      {110, 22},
                                                      {120, 24}}));
  // Ten pixels to the left do not divide by twelve, and the fraction is cut toward zero. Step 1 is
  // 10 + (-10 / 12) = 10, step 6 is 10 - 5 = 5, and step 7 is 10 + (-70 / 12) = 5 again. Rounding
  // down would put step 1 at 9 instead.
  EXPECT_EQ(dragScript(10, 10, 0, 10, "left"), steps(10, 10,
                                                     {{10, 10},
                                                      {9, 10},
                                                      {8, 10},
                                                      {7, 10},
                                                      {6, 10},
                                                      {5, 10},
                                                      {5, 10},
                                                      {4, 10},
                                                      {3, 10},
                                                      {2, 10},
                                                      {1, 10},
                                                      {0, 10}}));
  const std::string right = dragScript(0, 0, 5, 5, "Right");
  EXPECT_NE(right.find("mouse_event(0x0008"), std::string::npos);
  EXPECT_NE(right.find("mouse_event(0x0010"), std::string::npos);
}

TEST(PointerScripts, ScrollTurnsWholeNotchesAgainstTheAmount) {
  // The delta has the opposite sign of the amount and is a multiple of 120, one wheel notch.
  // Amounts below a notch still turn one, so 50 gives -120. The 300 is two and a half notches and
  // gives 240, and 100000 stops at fifty notches, 50 × 120 = 6000.
  const struct {
    std::int64_t amount;
    const char* delta;
  } cases[] = {{50, "-120"}, {-300, "240"}, {100000, "-6000"}, {-100000, "6000"}, {-1, "120"}, {240, "-240"}};
  // 0x0800 is the wheel flag. The class declares no SetCursorPos, so the script scrolls wherever
  // the pointer already is.
  for (const auto& c : cases)
    EXPECT_EQ(scrollScript(c.amount),
              header("public class TScroll { " + mouseEvent + " }") + mouse("TScroll", "0x0800", c.delta))
        << c.amount;
}

class PointerActions : public ::testing::Test {
 protected:
  test::ToolBench bench;
  test::FakeDesktop desktop;
};

TEST_F(PointerActions, EachActionRunsItsScript) {
  ASSERT_TRUE(bench.desktop.moveMouse(5, 6));
  ASSERT_TRUE(bench.desktop.clickMouse(5, 6, "left", 1, {}));
  ASSERT_TRUE(bench.desktop.dragMouse(0, 0, 120, 24, "left"));
  ASSERT_TRUE(bench.desktop.scroll(50));
  // The text of these scripts is fixed by the tests above; this comparison shows that each action
  // passes its arguments on unchanged and runs one script, in call order.
  EXPECT_EQ(desktop.scripts(), (std::vector<std::string>{moveScript(5, 6), clickScript(5, 6, "left", 1, {}),
                                                         dragScript(0, 0, 120, 24, "left"), scrollScript(50)}));
}

TEST_F(PointerActions, DragToTheSamePointFailsWithoutAScript) {
  // A drag without length is an error and not a click, and the empty record shows that it is
  // refused before PowerShell is started.
  const Status dragged = bench.desktop.dragMouse(5, 5, 5, 5, "left");
  ASSERT_FALSE(dragged);
  EXPECT_EQ(dragged.error().message, "the drag start and end are the same point");
  EXPECT_TRUE(desktop.scripts().empty());
}

TEST_F(PointerActions, RunnerErrorsComeBackUnchanged) {
  // The fake exits without printing, so the message is the runner's own, and the action must not
  // add words to it.
  desktop.set("FAKE_PS_MODE", "exit:5");
  const Status moved = bench.desktop.moveMouse(1, 2);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().message, "powershell failed: exit status 5");
}

}  // namespace
}  // namespace tolvo
