// The platform-independent parts of the process runner.
#include "platform/process.h"

namespace tolvo::platform {

std::string failureDescription(const processResult& result) {
  if (!result.started()) return result.startError;
  if (result.timedOut) return "killed at the time limit";
  if (result.stopped) return "stopped";
  if (result.signal) return "killed by signal " + std::to_string(*result.signal);
  if (result.exitCode && *result.exitCode != 0) return "exit status " + std::to_string(*result.exitCode);
  if (!result.exitCode) return "ended without an exit status";
  return "";
}

std::string quoteWindowsArgument(std::string_view arg, bool alwaysQuote) {
  // An empty argument must still occupy its place on the command line.
  if (arg.empty()) return "\"\"";
  const bool hasBlank = alwaysQuote || arg.find_first_of(" \t") != std::string_view::npos;
  const bool hasQuote = arg.find('"') != std::string_view::npos;
  if (!hasBlank && !hasQuote) return std::string(arg);

  // Backslashes are literal except directly before a double quote (escaped
  // or closing), where each one has to be doubled.
  std::string quoted;
  quoted.reserve(arg.size() + 8);
  if (hasBlank) quoted += '"';
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
    } else if (c == '"') {
      quoted.append(backslashes + 1, '\\');
      backslashes = 0;
    } else {
      backslashes = 0;
    }
    quoted += c;
  }
  if (hasBlank) {
    quoted.append(backslashes, '\\');
    quoted += '"';
  }
  return quoted;
}

}  // namespace tolvo::platform
