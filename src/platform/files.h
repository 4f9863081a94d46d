#pragma once
// File-system operations whose safe form differs between platforms.
#include <filesystem>
#include <string_view>

#include "util/result.h"

namespace tolvo::platform {

// Creates `dir` and any missing parents; directories it creates are
// accessible to the owner only (POSIX: mode 0700; Windows: an access list of
// its own for the user and the system account, passed on to everything
// created inside).
Status createPrivateDirectories(const std::filesystem::path& dir);

// Replaces the file at `path` with `contents` so that a reader sees the old
// file or the new one, never a mix: the bytes go to a temporary file in the
// same directory, which is then renamed over the target. The new file gets
// permission bits `mode` (POSIX; on Windows a mode for the owner alone gives
// an access list for the owner alone, any other mode keeps the directory's
// inherited access). On failure the old file is left untouched and the temporary file
// removed, and `reason` (when given) receives the system's own text for the
// failure, for callers that word the message themselves.
Status replaceFile(const std::filesystem::path& path, std::string_view contents, std::filesystem::perms mode,
                   std::string* reason = nullptr);

// Writes `contents` to `path`, created or truncated, readable and writable by
// the owner only (POSIX; Windows keeps the directory's inherited access).
// Without a flush to disk: for short-lived files other processes read.
Status writePrivateFile(const std::filesystem::path& path, std::string_view contents);

// Renames `from` to `to`, replacing an existing `to` in one step.
Status renameReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tolvo::platform
