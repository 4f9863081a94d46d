/*
 * Pins down the PowerShell text that key presses and typing produce. Shortcut strings go through
 * bench.desktop.pressKey, the fake desktop records the script that was run, and the tests compare
 * it with text put together by down and up. A refused key name must leave that record empty and
 * return a fixed message. The typing script is compared directly, without being run.
 */
#include "desktop/keyboard_actions.h"

#include <gtest/gtest.h>

#include "support/fake_desktop.h"
#include "support/tool_bench.h"

namespace tolvo {
namespace {

// The comparisons below are on whole scripts, so a changed space in the generated class must be
// repeated here. PowerShell ends a here-string only where '@ starts a line, which is why it
// follows a line break.
const std::string keyClass =
    "Add-Type -TypeDefinition @'\n"
    "using System; using System.Text; using System.Runtime.InteropServices;\n"
    "public class TKey { [DllImport(\"user32.dll\")] public static extern void keybd_event(byte vk, byte scan, uint "
    "flags, UIntPtr extra); }\n"
    "'@\n";

// The third argument holds the flags: 0 presses the key, and the 2 in up releases it.
std::string down(const char* code) { return std::string("[TKey]::keybd_event(") + code + ", 0, 0, [UIntPtr]::Zero)\n"; }
std::string up(const char* code) { return std::string("[TKey]::keybd_event(") + code + ", 0, 2, [UIntPtr]::Zero)\n"; }

class KeyPress : public ::testing::Test {
 protected:
  test::ToolBench bench;
  test::FakeDesktop desktop;
};

TEST_F(KeyPress, ShortcutsAndKeysBecomeKeyEventsInOrder) {
  // Modifiers go down in the order written and come up in reverse, so the first case is 11, 10, 54
  // down and 54, 10, 11 up. Names match in any case and with blanks around them. The unknown
  // modifier hyper is dropped while its key is still sent, and alt with option presses 0x12 twice,
  // as both stand for the same key.
  const struct {
    const char* shortcut;
    std::string body;
  } cases[] = {
      {"Ctrl+Shift+T", down("0x11") + down("0x10") + down("0x54") + up("0x54") + up("0x10") + up("0x11")},
      {"enter", down("0x0D") + up("0x0D")},
      {"  RETURN ", down("0x0D") + up("0x0D")},
      {"A", down("0x41") + up("0x41")},
      {"5", down("0x35") + up("0x35")},
      {"hyper+a", down("0x41") + up("0x41")},
      {"cmd+v", down("0x5B") + down("0x56") + up("0x56") + up("0x5B")},
      {"alt+option+pagedown", down("0x12") + down("0x12") + down("0x22") + up("0x22") + up("0x12") + up("0x12")},
      {"control+esc", down("0x11") + down("0x1B") + up("0x1B") + up("0x11")},
  };
  for (const auto& c : cases) {
    // The fake keeps the scripts of earlier cases, so each case compares against the count it
    // started with.
    const std::size_t before = desktop.scripts().size();
    const Status pressed = bench.desktop.pressKey(c.shortcut);
    ASSERT_TRUE(pressed) << c.shortcut << ": " << pressed.error().message;
    ASSERT_EQ(desktop.scripts().size(), before + 1) << c.shortcut;
    EXPECT_EQ(desktop.scripts().back(), keyClass + c.body) << c.shortcut;
  }
}

TEST_F(KeyPress, KeyNamesOutsideTheTableAreRefusedWithoutRunningAnything) {
  // The text is split at the plus signs: "ctrl+" leaves an empty key name, and "ctrl + c" leaves a
  // key that keeps its inner blank. The message quotes the name in lower case, so PageUp2 comes
  // back as pageup2.
  const struct {
    const char* shortcut;
    const char* message;
  } cases[] = {
      {"f5", "unknown key \"f5\" — try enter, tab, escape, arrows, or a single letter"},
      {"ctrl+", "unknown key \"\" — try enter, tab, escape, arrows, or a single letter"},
      {"ctrl + c", "unknown key \" c\" — try enter, tab, escape, arrows, or a single letter"},
      {"PageUp2", "unknown key \"pageup2\" — try enter, tab, escape, arrows, or a single letter"},
  };
  for (const auto& c : cases) {
    const Status pressed = bench.desktop.pressKey(c.shortcut);
    ASSERT_FALSE(pressed) << c.shortcut;
    EXPECT_EQ(pressed.error().message, c.message);
  }
  EXPECT_TRUE(desktop.scripts().empty());
}

TEST_F(KeyPress, CharacterAboveLatin1IsWrittenInFullAndFailsInTheScript) {
  // Ж lower-cases to ж and is written as the code of Ж, which keybd_event's byte cannot hold.
  const Result<std::string> script = windowsKeyScript("\xD0\xB6", {});
  // Building the script succeeds; the range of the byte parameter is met only when PowerShell
  // converts the argument.
  ASSERT_TRUE(script);
  EXPECT_EQ(*script, keyClass + down("0x416") + up("0x416"));

  // These bytes are Ж itself, so both inputs end at the same code: 0x416 is 4 × 256 + 16 + 6 =
  // 1046, the number in the message.
  const Status pressed = bench.desktop.pressKey("\xD0\x96");
  ASSERT_FALSE(pressed);
  EXPECT_EQ(pressed.error().message.rfind("powershell failed: Cannot convert argument \"vk\", with value: \"1046\"", 0),
            0u)
      << pressed.error().message;
}

TEST(TypingScript, ReadsUtf8InputThenPastesWithCtrlV) {
  // The text arrives on standard input and is not part of the script, so it needs no quoting. The
  // clipboard has to be filled before Ctrl (0x11) and V (0x56) are sent, with the pause in
  // between.
  EXPECT_EQ(
      typeScript(),
      "$reader = New-Object System.IO.StreamReader([Console]::OpenStandardInput(), [System.Text.Encoding]::UTF8)\n"
      "$text = $reader.ReadToEnd()\n"
      "Set-Clipboard -Value $text\n"
      "Start-Sleep -Milliseconds 150\n"
      "Add-Type -TypeDefinition @'\n"
      "using System; using System.Text; using System.Runtime.InteropServices;\n"
      "public class TType { [DllImport(\"user32.dll\")] public static extern void keybd_event(byte vk, byte "
      "scan, uint flags, UIntPtr extra); }\n"
      "'@\n"
      "[TType]::keybd_event(0x11, 0, 0, [UIntPtr]::Zero)\n"
      "[TType]::keybd_event(0x56, 0, 0, [UIntPtr]::Zero)\n"
      "[TType]::keybd_event(0x56, 0, 2, [UIntPtr]::Zero)\n"
      "[TType]::keybd_event(0x11, 0, 2, [UIntPtr]::Zero)\n");
}

}  // namespace
}  // namespace tolvo
