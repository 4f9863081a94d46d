#pragma once
// The prompt's history kept across sessions: one file in the settings
// directory, readable and writable by its owner only, holding the newest
// entries. Blank entries and /key commands (they carry an API key) are never
// kept.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace tolvo {

class promptHistory {
 public:
  static constexpr std::size_t defaultCap = 1000;
  // Longer entries (a big paste) are not kept.
  static constexpr std::size_t entryLimit = 16 * 1024;

  explicit promptHistory(std::filesystem::path file, std::size_t cap = defaultCap);

  // <settings directory>/history; nothing when the home directory is not known.
  static std::optional<std::filesystem::path> defaultFile();

  // Whether an entry may be kept: not blank, not a /key command, not longer
  // than entryLimit.
  static bool keeps(std::string_view entry);

  // The entries in the file, oldest first: at most the cap, none when the
  // file is missing or unreadable.
  std::vector<std::string> load() const;

  // Adds an entry as the newest (unless keeps() says no, or it repeats the
  // newest), keeping only the newest `cap`. The file is replaced whole, so
  // it never holds half an entry, and the directory is made owner-only when
  // it has to be created.
  Status add(std::string_view entry);

 private:
  std::filesystem::path file_;
  std::size_t cap_;
};

// One entry as one line of the file (backslash and line ends escaped), and
// back.
std::string encodeHistoryEntry(std::string_view entry);
std::string decodeHistoryEntry(std::string_view line);

}  // namespace tolvo
