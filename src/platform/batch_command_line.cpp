#include <string>
#include <string_view>
#include <vector>

#include "platform/piped_child.h"
#include "platform/process.h"

namespace tolvo::platform {
namespace {

// Everything cmd.exe reads as syntax or expands: grouping, variables,
// delayed expansion, escapes, quotes, redirection, pipes, separators and
// wildcards.
constexpr std::string_view cmdSpecial = "()[]%!^\"`<>&|;, *?\t";

std::string escapedForCmd(std::string_view text, int times) {
  std::string escaped;
  escaped.reserve(text.size() * 2);
  for (const char c : text) {
    if (cmdSpecial.find(c) != std::string_view::npos) escaped.append(times, '^');
    escaped += c;
  }
  return escaped;
}

}  // namespace

std::string batchCommandLine(std::string_view script, const std::vector<std::string>& args) {
  std::string inner = escapedForCmd(quoteWindowsArgument(script, true), 1);
  for (const std::string& arg : args) inner += " " + escapedForCmd(quoteWindowsArgument(arg, true), 3);
  return "/d /s /c \"" + inner + "\"";
}

}  // namespace tolvo::platform
