/*
 * Runs a child program to its end and turns the outcome into either its output or one failure
 * message. The two script entry points put the encoded script into the argument list and share one
 * runner, so the time limit, stop handling and message wording are the same for both. They differ
 * in whether input is fed and whether output is kept.
 */
#include "desktop/powershell.h"

#include <chrono>

#include "platform/process.h"
#include "util/base64.h"
#include "util/strings.h"
#include "util/utf8.h"

namespace tolvo {
namespace {

// The timeout message in runCmd spells out 10s as text, so the two have to change together.
constexpr auto runLimit = std::chrono::seconds(10);

std::vector<std::string> powershellArgs(std::string_view script) {
  return {"-NoProfile", "-NonInteractive", "-EncodedCommand", utf16Base64(script)};
}

}  // namespace

Result<std::string> runCmd(std::string_view program, std::string_view input, const std::vector<std::string>& args,
                           const stopCheck& stop) {
  platform::processRequest request;
  request.program = std::string(program);
  request.args = args;
  if (!input.empty()) request.input = std::string(input);
  request.timeout = runLimit;
  request.stop = stop.signal();

  platform::processResult run = platform::runProcess(request);
  const std::string name(program);
  if (run.timedOut) return fail(name + " timed out after 10s — a permission prompt or a locked screen can cause this");
  // The second test catches a stop requested as the program was finishing: even a run that exited
  // with 0 then counts as stopped and its output is discarded.
  if (run.stopped || stop.requested()) return fail(name + " was stopped");
  if (!run.started() || run.exitCode != 0) {
    const std::string_view detail = trimSpace(run.output);
    return fail(name + " failed: " + (detail.empty() ? platform::failureDescription(run) : std::string(detail)));
  }
  // The output is a member of a local, which a plain return would copy; the move avoids that.
  return std::move(run.output);
}

Result<std::string> powershell(std::string_view script, const stopCheck& stop) {
  return runCmd("powershell", "", powershellArgs(script), stop);
}

Status powershellInput(std::string_view script, std::string_view input, const stopCheck& stop) {
  Result<std::string> run = runCmd("powershell", input, powershellArgs(script), stop);
  if (!run) return run.error();
  return {};
}

std::string utf16Base64(std::string_view text) {
  std::vector<std::uint8_t> units;
  // No UTF-8 byte yields more than one two-byte unit, so this is an upper bound.
  units.reserve(text.size() * 2);
  const auto appendUnit = [&units](char32_t unit) {
    units.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    units.push_back(static_cast<std::uint8_t>(unit >> 8 & 0xFF));
  };
  for (std::size_t pos = 0; pos < text.size();) {
    const utf8::Decoded decoded = utf8::decode(text, pos);
    pos += decoded.length;
    const char32_t cp = decoded.codePoint;
    // Code points above U+FFFF need a surrogate pair: U+1F600 leaves 0xF600 after the subtraction,
    // whose upper bits give 0xD83D and lower ten bits 0xDE00.
    if (cp > 0xFFFF) {
      appendUnit(0xD800 + ((cp - 0x10000) >> 10));
      appendUnit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      appendUnit(cp);
    }
  }
  std::string encoded;
  appendBase64(encoded, units);
  return encoded;
}

}  // namespace tolvo
