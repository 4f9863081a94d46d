#include <charconv>

#include "platform/console.h"
#include "util/strings.h"

namespace tolvo::platform {
int columnsFromModeReport(std::string_view report) {
  constexpr std::string_view label = "Columns:";
  while (!report.empty()) {
    const std::size_t end = report.find('\n');
    std::string_view line = trimSpace(report.substr(0, end));
    report = (end == std::string_view::npos) ? std::string_view() : report.substr(end + 1);
    if (line.substr(0, label.size()) != label) continue;
    line = trimSpace(line.substr(label.size()));
    if (!line.empty() && line.front() == '+') line.remove_prefix(1);
    int value = 0;
    const auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
    if (ec == std::errc() && ptr == line.data() + line.size() && !line.empty()) return value;
  }
  return 0;
}

}  // namespace tolvo::platform
