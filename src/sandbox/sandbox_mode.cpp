/*
 * Turns sandbox modes into names and back; parsing compares against sandboxModeName, so the
 * spellings live in one switch.
 */
#include "sandbox/sandbox_mode.h"

#include <string>

#include "util/quote.h"
#include "util/strings.h"

namespace tolvo {

std::string_view sandboxModeName(sandboxMode mode) {
  switch (mode) {
    case sandboxMode::off: return "off";
    case sandboxMode::ask: return "ask";
    case sandboxMode::automatic: return "auto";
    case sandboxMode::preview: return "preview";
  }
  // Reached only by a value outside the four enumerators, which reads as off.
  return "off";
}

Result<sandboxMode> parseSandboxMode(std::string_view name) {
  const std::string lower = toLower(name);
  for (const sandboxMode mode : {sandboxMode::off, sandboxMode::ask, sandboxMode::automatic, sandboxMode::preview})
    if (lower == sandboxModeName(mode)) return mode;
  return fail("the sandbox mode is off, ask, auto or preview, not " + quote(name));
}

}  // namespace tolvo
