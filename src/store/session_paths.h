#pragma once
// Where sessions are kept: one transcript per session in the "sessions"
// folder of the settings directory, beside a folder of the copies its
// writes left for /undo. Both belong to the user alone, and nothing of a
// session is ever kept in the working directory.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace tolvo {

// <settings directory>/sessions; none when the home directory is unknown
// (then no session is kept).
std::optional<std::filesystem::path> sessionsDir();

// A new session's id: its start in UTC and four random hexadecimal digits,
// "20261217-015000-3fa9", so that ids sort by start.
std::string newSessionId(std::chrono::system_clock::time_point start);

// Whether `text` has the form of a session id, so that a typed id never
// names a path outside the sessions folder.
bool isSessionId(std::string_view text);

// <dir>/<id>.jsonl and <dir>/<id>.undo.
std::filesystem::path transcriptPath(const std::filesystem::path& dir, std::string_view id);
std::filesystem::path undoCopiesPath(const std::filesystem::path& dir, std::string_view id);

// "2026-12-17T01:50:00Z".
std::string utcTimestamp(std::chrono::system_clock::time_point time);

// Makes `dir` (and missing parents) and takes every access for others away
// from it: mode 0700, or on Windows the settings directory's access list.
Status makePrivateDir(const std::filesystem::path& dir);

}  // namespace tolvo
