#pragma once
// File-system operations whose safe form differs between platforms.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Takes every access for anyone but the owner away from an existing
// directory (POSIX: mode 0700; Windows: the access list of
// createPrivateDirectories, inherited by what is made inside from then on).
Status restrictToOwner(const std::filesystem::path& dir);

// A write that must stay below `root`: the file at `relative` is replaced
// as replaceFile does, and missing directories on the way are created
// (POSIX: mode 0755 before the umask; Windows: inherited access). The walk
// starts from the root as it is at the time of writing and follows a link
// only while it leads to a place below the root, so a directory swapped for
// a link to elsewhere after the path was checked is refused, not followed.
// POSIX walks from an open handle of the root with no-follow opens and
// writes through the handle of the file's own directory; Windows opens each
// step as what it is, resolves links by their handles' final paths and
// checks the directories again just before the rename.
struct containedWrite {
  std::filesystem::path root;      // absolute
  std::filesystem::path relative;  // below the root; ".." and links are walked as they come
  std::string_view contents;
  // For a new file, less the umask (POSIX); an existing one keeps its bits
  // but set-user-ID and set-group-ID.
  std::filesystem::perms newFileMode;
  // Files never written, however the path leads to them (links, hard links).
  std::vector<std::filesystem::path> refusedFiles;
};

struct containedWriteError {
  enum class kind {
    outside,    // the path, or a link on it, leads out of the root
    root,       // the path leads to the root itself
    refused,    // the path leads to one of the refused files
    directory,  // a directory on the way is missing and could not be created
    write,      // the file could not be written (a directory in its place, no space, ...)
  };
  kind what;
  std::string reason;  // the system's text, for directory and write
  int code = 0;        // the system's error number (errno; on Windows GetLastError), 0 for none
};

// Nothing is written on failure and no temporary file stays behind;
// directories created before the failure stay.
std::optional<containedWriteError> writeContained(const containedWrite& request);

// What the file at `relative` below `root` holds now, reached the way
// writeContained reaches it (a missing directory on the way is not made):
// whether there is a file, its size and its first `limit` bytes. Fails with
// the system's text, or when the path leads outside the root, to a
// directory, to something other than a regular file, or to a refused file.
struct containedFile {
  bool exists = false;
  std::uint64_t size = 0;
  std::string head;  // all of the file when it is no larger than the limit
};
Result<containedFile> readContained(const std::filesystem::path& root, const std::filesystem::path& relative,
                                    std::size_t limit, const std::vector<std::filesystem::path>& refusedFiles);

// Writes `contents` to `path`, created or truncated, readable and writable by
// the owner only (POSIX; Windows keeps the directory's inherited access).
// Without a flush to disk: for short-lived files other processes read.
Status writePrivateFile(const std::filesystem::path& path, std::string_view contents);

// Renames `from` to `to`, replacing an existing `to` in one step.
Status renameReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tolvo::platform
