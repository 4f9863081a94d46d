#pragma once
// The sessions kept for a working directory, for -continue, -resume and
// /resume.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvo {

struct sessionSummary {
  std::string id;
  std::filesystem::path transcript;
  std::filesystem::file_time_type changed;  // the last message written
  std::string firstUserLine;                // the first line the user typed, "" if none
  std::size_t messages = 0;                 // not counting the system message
};

// The sessions in `dir` begun in `workingDir` (UTF-8, compared exactly),
// the most recently changed first, at most `limit` of them. Transcripts
// that cannot be read are left out.
std::vector<sessionSummary> listSessions(const std::filesystem::path& dir, std::string_view workingDir,
                                         std::size_t limit);

// The transcript of the session `id` in `dir`, whatever its directory;
// none when there is no such session (or `id` is not an id).
std::optional<std::filesystem::path> findSession(const std::filesystem::path& dir, std::string_view id);

}  // namespace tolvo
