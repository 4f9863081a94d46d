#pragma once
// Old sessions are removed so that the folder does not grow without end.
// The rule: a session whose transcript was last written more than 30 days
// ago goes; of the rest, the newest 100 stay, and of those only as many as
// fit, newest first, in 256 MB (transcripts and undo copies together). The
// session in use is never removed, whatever its age or size.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace tolvo {

struct pruneRule {
  std::size_t maxSessions = 100;
  std::chrono::hours maxAge = std::chrono::hours(24 * 30);
  std::uintmax_t maxTotalBytes = 256ull << 20;
};

// Removes from `dir` the sessions (transcript and undo copies) that the
// rule does not keep, as of `now`; `keepId` is kept regardless. Returns
// how many were removed; what cannot be removed stays.
std::size_t pruneSessions(const std::filesystem::path& dir, const pruneRule& rule, std::string_view keepId,
                          std::filesystem::file_time_type now);

}  // namespace tolvo
