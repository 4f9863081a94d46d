#include "console/prompt_history.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <system_error>

#include "core/config.h"
#include "platform/files.h"
#include "util/strings.h"

namespace tolvo {
namespace {
namespace fs = std::filesystem;

// Only the end of a file larger than this is read: a history file grown by
// hand (or by something else) cannot make the prompt slow or the program big.
constexpr std::uintmax_t readLimit = 4 * 1024 * 1024;

std::vector<std::string> decodedEntries(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(decodeHistoryEntry(text.substr(0, end)));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

std::string encodeHistoryEntry(std::string_view entry) {
  std::string line;
  line.reserve(entry.size());
  for (const char c : entry) {
    switch (c) {
      case '\\': line += "\\\\"; break;
      case '\n': line += "\\n"; break;
      case '\r': line += "\\r"; break;
      default: line += c;
    }
  }
  return line;
}

std::string decodeHistoryEntry(std::string_view line) {
  std::string entry;
  entry.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\' || i + 1 == line.size()) {
      entry += line[i];
      continue;
    }
    const char next = line[++i];
    entry += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return entry;
}

promptHistory::promptHistory(fs::path file, std::size_t cap) : file_(std::move(file)), cap_(cap) {}

std::optional<fs::path> promptHistory::defaultFile() {
  const auto dir = settingsDir();
  if (!dir) return std::nullopt;
  return *dir / "history";
}

bool promptHistory::keeps(std::string_view entry) {
  const std::string_view text = trimSpace(entry);
  // In any letter case, as the command table matches it, and also run
  // together with what follows: a mistyped /key still carries the key.
  return !text.empty() && toLower(text.substr(0, 4)) != "/key" && entry.size() <= entryLimit;
}

std::vector<std::string> promptHistory::load() const {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(file_, error);
  if (error) return {};
  std::ifstream in(file_, std::ios::binary);
  if (!in) return {};
  const std::uintmax_t skipped = size > readLimit ? size - readLimit : 0;
  in.seekg(static_cast<std::streamoff>(skipped));
  std::string text(static_cast<std::size_t>(size - skipped), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  // Reading from the middle of the file starts inside an entry: drop it.
  if (skipped > 0) {
    const std::size_t first = text.find('\n');
    text.erase(0, first == std::string::npos ? text.size() : first + 1);
  }

  std::vector<std::string> entries;
  for (std::string& entry : decodedEntries(text))
    if (keeps(entry)) entries.push_back(std::move(entry));
  if (entries.size() > cap_) entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(cap_));
  return entries;
}

Status promptHistory::add(std::string_view entry) {
  if (!keeps(entry)) return {};
  std::vector<std::string> entries = load();
  if (!entries.empty() && entries.back() == entry) return {};
  entries.emplace_back(entry);
  if (entries.size() > cap_) entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(cap_));

  std::string text;
  for (const std::string& kept : entries) text += encodeHistoryEntry(kept) + "\n";
  std::error_code error;
  if (const fs::path dir = file_.parent_path(); !dir.empty() && !fs::is_directory(dir, error)) {
    if (auto made = platform::createPrivateDirectories(dir); !made) return made;
  }
  using fs::perms;
  return platform::replaceFile(file_, text, perms::owner_read | perms::owner_write);
}

}  // namespace tolvo
