/*
 * Produces the text fragments from which the action scripts are put together: quoted literals,
 * class declarations and single lines that call user32. The line builders name a class that the
 * script must already have declared through an Add-Type block with the matching import. Button and
 * modifier words are resolved by the key name tables first and only then mapped to Windows codes.
 */
#include "desktop/script_parts.h"

#include <cstdio>

#include "desktop/key_names.h"

namespace tolvo {
namespace {

// Pads with zeros up to minDigits but never cuts: 8 with four digits gives 0x0008, and a larger
// value simply takes more digits.
std::string hex(unsigned long value, int minDigits) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "0x%0*lX", minDigits, value);
  return buffer;
}

// The UTF-8 forms of the quote characters PowerShell accepts besides '.
bool typographicQuoteAt(std::string_view text, std::size_t pos) {
  // U+2018 ‘, U+2019 ’, U+201A ‚, U+201B ‛: E2 80 98..9B
  return pos + 2 < text.size() && text[pos] == '\xE2' && text[pos + 1] == '\x80' &&
         static_cast<unsigned char>(text[pos + 2]) >= 0x98 && static_cast<unsigned char>(text[pos + 2]) <= 0x9B;
}

}  // namespace

// Doubling is how PowerShell writes a quote inside such a literal, so it's becomes 'it''s'.
std::string singleQuoted(std::string_view text) {
  std::string out = "'";
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    if (text[pos] == '\'') {
      out += "''";
    } else if (typographicQuoteAt(text, pos)) {
      const std::string_view quote = text.substr(pos, 3);
      out.append(quote).append(quote);
      // The quote takes three bytes; the loop's own increment steps over the last one.
      pos += 2;
    } else {
      out += text[pos];
    }
  }
  out += '\'';
  return out;
}

// A single-quoted here-string expands nothing, so the C# text may hold dollar signs and quotes.
// PowerShell requires the line break after the opening mark and the closing mark at the start of a
// line, hence the breaks on both sides; no line of the declaration may itself begin with '@.
std::string addTypeBlock(std::string_view classDeclaration) {
  std::string out =
      "Add-Type -TypeDefinition @'\nusing System; using System.Text; using System.Runtime.InteropServices;\n";
  out.append(classDeclaration);
  out += "\n'@\n";
  return out;
}

std::string importClass(std::string_view name, std::initializer_list<std::string_view> imports) {
  std::string declaration = "public class " + std::string(name) + " {";
  for (std::string_view import : imports) declaration.append(" ").append(import);
  return declaration + " }";
}

std::string setCursorLine(std::string_view className, long long x, long long y) {
  return "[" + std::string(className) + "]::SetCursorPos(" + std::to_string(x) + ", " + std::to_string(y) +
         ") | Out-Null\n";
}

// Both offsets are 0, so the event happens where the pointer already is; a script has to move the
// pointer first.
std::string mouseEventLine(std::string_view className, unsigned flags, long long wheelDelta) {
  return "[" + std::string(className) + "]::mouse_event(" + hex(flags, 4) + ", 0, 0, " + std::to_string(wheelDelta) +
         ", [UIntPtr]::Zero)\n";
}

std::string keyEventLine(std::string_view className, unsigned long code, bool up) {
  // 2 is the user32 flag for key up, and 0 means key down.
  return "[" + std::string(className) + "]::keybd_event(" + hex(code, 2) + ", 0, " + (up ? "2" : "0") +
         ", [UIntPtr]::Zero)\n";
}

std::string pauseLine(int milliseconds) { return "Start-Sleep -Milliseconds " + std::to_string(milliseconds) + "\n"; }

buttonFlags mouseButton(std::string_view name) {
  switch (buttonNamed(name)) {
    case pointerButton::right: return {0x0008, 0x0010};
    case pointerButton::middle: return {0x0020, 0x0040};
    case pointerButton::left: break;
  }
  // Left leaves the switch by its break and shares this return.
  return {0x0002, 0x0004};
}

std::optional<unsigned> modifierKey(std::string_view word) {
  const std::optional<keyModifier> modifier = modifierNamed(word);
  if (!modifier) return std::nullopt;
  switch (*modifier) {
    case keyModifier::shift: return 0x10;
    case keyModifier::control: return 0x11;
    case keyModifier::alt: return 0x12;
    case keyModifier::super: break;
  }
  // The super key is sent as the left Windows key.
  return 0x5B;
}

// Unknown words are skipped without an error, and a word given twice is pressed and released
// twice.
modifierLines holdModifiers(std::string_view className, const std::vector<std::string>& words) {
  modifierLines lines;
  for (const std::string& word : words) {
    if (const auto code = modifierKey(word)) {
      lines.press += keyEventLine(className, *code, false);
      // Inserting at the front reverses the order: ctrl then shift is pressed as 0x11, 0x10 and
      // released as 0x10, 0x11.
      lines.release.insert(0, keyEventLine(className, *code, true));
    }
  }
  return lines;
}

}  // namespace tolvo
