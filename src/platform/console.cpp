/*
 * Finds the console width in the text of a mode report, line by line.
 */
#include "platform/console.h"
#include "util/strings.h"

namespace tolvo::platform {
int columnsFromModeReport(std::string_view report) {
  constexpr std::string_view label = "Columns:";
  while (!report.empty()) {
    const std::size_t end = report.find('\n');
    const std::string_view line = trimSpace(report.substr(0, end));
    // Without the special case npos + 1 would be 0, and an unterminated last line would be scanned
    // forever.
    report = (end == std::string_view::npos) ? std::string_view() : report.substr(end + 1);
    if (line.substr(0, label.size()) != label) continue;
    if (const auto columns = parseDecimal(trimSpace(line.substr(label.size())))) return *columns;
  }
  return 0;
}

}  // namespace tolvo::platform
