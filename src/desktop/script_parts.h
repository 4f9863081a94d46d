#pragma once
// Pieces shared by the generated PowerShell scripts of the desktop actions:
// safe literals, the user32 class declaration, input-event lines and the
// button and modifier tables.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace tolvo {

// A PowerShell single-quoted literal. PowerShell closes such a literal at any
// of five quote characters (' ‘ ’ ‚ ‛), so each of them is doubled; outside
// text can then never end the literal early.
std::string singleQuoted(std::string_view text);

// An `Add-Type` block declaring one public class (its C# declaration given
// whole), preceded by the usings every class needs.
std::string addTypeBlock(std::string_view classDeclaration);

// The declaration of a class holding only user32 imports, on one line.
std::string importClass(std::string_view name, std::initializer_list<std::string_view> imports);

// user32 declarations as the scripts' classes list them.
inline constexpr std::string_view setCursorPosImport =
    "[DllImport(\"user32.dll\")] public static extern bool SetCursorPos(int x, int y);";
inline constexpr std::string_view mouseEventImport =
    "[DllImport(\"user32.dll\")] public static extern void mouse_event(uint f, uint dx, uint dy, int d, UIntPtr e);";
inline constexpr std::string_view keybdEventImport =
    "[DllImport(\"user32.dll\")] public static extern void keybd_event(byte vk, byte scan, uint flags, UIntPtr extra);";

// One line each: move the pointer (result discarded), a mouse event with its
// flags written as 0x and four hex digits, a key down or up event with the
// key code written as 0x and at least two hex digits, a pause.
std::string setCursorLine(std::string_view className, long long x, long long y);
std::string mouseEventLine(std::string_view className, unsigned flags, long long wheelDelta = 0);
std::string keyEventLine(std::string_view className, unsigned long code, bool up);
std::string pauseLine(int milliseconds);

// The mouse_event flags of a button; any name but right or middle (any case)
// means left.
struct buttonFlags {
  unsigned down;
  unsigned up;
};
buttonFlags mouseButton(std::string_view name);

// The virtual-key code of a modifier word (any case): shift, ctrl/control,
// alt/option, cmd/win/meta/super/command; none for others.
std::optional<unsigned> modifierKey(std::string_view word);

// Key-down lines for the known modifier words among `words` (any case), in
// order, and the matching key-up lines in reverse order.
struct modifierLines {
  std::string press;
  std::string release;
};
modifierLines holdModifiers(std::string_view className, const std::vector<std::string>& words);

}  // namespace tolvo
