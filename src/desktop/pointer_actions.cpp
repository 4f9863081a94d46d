/*
 * Builds the text of PowerShell scripts for pointer actions without running them. Each script
 * opens with a type block that imports the calls it needs, and the lines after it must use the
 * same class name. Events follow in the order they are to happen, with each button press released
 * later in the same script.
 */
#include "desktop/pointer_actions.h"

#include <algorithm>

#include "desktop/script_parts.h"

namespace tolvo {

std::string moveScript(std::int64_t x, std::int64_t y) {
  return addTypeBlock(importClass("TPointer", {setCursorPosImport})) + setCursorLine("TPointer", x, y);
}

std::string clickScript(std::int64_t x, std::int64_t y, std::string_view button, std::int64_t count,
                        const std::vector<std::string>& modifiers) {
  constexpr std::string_view cls = "TClick2";
  const buttonFlags flags = mouseButton(button);
  const modifierLines held = holdModifiers(cls, modifiers);
  // Zero or a negative count still clicks once, and 10 clicks three times.
  const std::int64_t clicks = std::clamp<std::int64_t>(count, 1, 3);
  std::string clickBlock;
  for (std::int64_t i = 0; i < clicks; ++i) {
    if (i > 0) clickBlock += pauseLine(90);
    clickBlock += mouseEventLine(cls, flags.down) + mouseEventLine(cls, flags.up);
  }
  // The cursor is placed first, and the modifiers stay down around all the clicks, so each click
  // of a double click carries them.
  return addTypeBlock(importClass(cls, {setCursorPosImport, mouseEventImport, keybdEventImport})) +
         setCursorLine(cls, x, y) + held.press + clickBlock + held.release;
}

std::string dragScript(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2, std::string_view button) {
  constexpr std::string_view cls = "TDrag";
  constexpr int steps = 12;
  const buttonFlags flags = mouseButton(button);
  std::string script = addTypeBlock(importClass(cls, {setCursorPosImport, mouseEventImport})) +
                       setCursorLine(cls, x1, y1) + pauseLine(60) + mouseEventLine(cls, flags.down);
  // Multiplying before dividing keeps short drags exact: from 100 to 105 the offset is 5 * i / 12,
  // which reaches 5 at the last step, while 5 / 12 alone would stay 0.
  for (int i = 1; i <= steps; ++i)
    script += setCursorLine(cls, x1 + (x2 - x1) * i / steps, y1 + (y2 - y1) * i / steps) + pauseLine(15);
  return script + mouseEventLine(cls, flags.up);
}

std::int64_t wheelNotches(std::int64_t amount) {
  const std::int64_t notches = amount / 120;
  // The division drops anything under a full notch, so 50 gives 1 and -50 gives -1 instead of no
  // movement.
  if (notches == 0) return amount > 0 ? 1 : -1;
  return std::clamp<std::int64_t>(notches, -50, 50);
}

std::string scrollScript(std::int64_t amount) {
  // The sign flips because a positive wheel value scrolls up in Windows: an amount of 300 is 2
  // notches and is sent as -240, which scrolls down.
  return addTypeBlock(importClass("TScroll", {mouseEventImport})) +
         mouseEventLine("TScroll", 0x0800, -wheelNotches(amount) * 120);
}

}  // namespace tolvo
