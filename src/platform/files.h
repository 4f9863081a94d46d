#pragma once
// File-system operations whose safe form differs between platforms.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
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

// Makes `dir` (in an existing directory that others may share, such as the
// system's temporary one) accessible to the owner only, or, when something
// of that name is there already, checks that it is such a directory of this
// user's: a directory and no link, owned by this user, open to no one else
// (POSIX). Fails otherwise, so that a directory another user made first,
// with links planted in it, is never written into. Windows: made as
// createPrivateDirectories makes it; a link (reparse point) there fails.
Status ensureOwnPrivateDirectory(const std::filesystem::path& dir);

// A name for a directory of this user's own in a shared place: `stem` and
// the user's id on POSIX, `stem` alone on Windows (whose temporary directory
// is the user's own).
std::string ownName(std::string_view stem);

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

// The contained operations: every file tool reaches the files through
// these, never by a path of its own, so that no link is followed out of the
// working directory, whatever is swapped for what between the tool's check
// and the operation. Each walks from the root as it is at the time of the
// operation and follows a link only while it leads to a place below the
// root. POSIX walks from an open handle of the root with no-follow opens
// and acts through the handle of the entry's own directory; Windows opens
// each step as what it is, resolves links by their handles' final paths and
// holds each step open so that it cannot be renamed meanwhile (a write
// checks them all again just before its rename).

// Why a contained operation failed.
struct containedError {
  enum class kind {
    outside,    // the path, or a link on it, leads out of the root
    root,       // a write: the path leads to the root itself
    refused,    // the path leads to one of the refused files
    directory,  // a directory on the way is missing, or could not be made or opened
    write,      // the file could not be written (a directory in its place, no space, ...)
    read,       // the entry could not be read or listed (missing, of the wrong type, no access, ...)
  };
  kind what;
  std::string reason;  // the system's text ("not a regular file" for a pipe or device), for directory, write, read
  int code = 0;        // the system's error number (errno; on Windows GetLastError), 0 for none
  // Whether the system said that the entry or a directory on the way does
  // not exist.
  bool missing() const;
};
// The name writes knew it by.
using containedWriteError = containedError;

// A write that must stay below `root`: the file at `relative` is replaced
// as replaceFile does, and missing directories on the way are created
// (POSIX: mode 0755 before the umask; Windows: inherited access). A link as
// the final entry is followed to the file it leads to (when that is below
// the root); the link itself stays.
struct containedWrite {
  std::filesystem::path root;      // absolute
  std::filesystem::path relative;  // below the root; ".." and links are walked as they come
  std::string_view contents;
  // For a new file, less the umask (POSIX); an existing one keeps its bits
  // but set-user-ID and set-group-ID.
  std::filesystem::perms newFileMode;
  // Files never written, however the path leads to them (links, hard links);
  // a directory among them refuses everything in it, at any depth.
  std::vector<std::filesystem::path> refusedFiles;
  // An existing file gets newFileMode too, exactly (as putting a file back
  // as it was needs), instead of keeping its own bits.
  bool modeAsGiven = false;
  // Whether the bytes reach the disk before the rename; a caller that
  // writes many files at once flushes them together afterwards instead
  // (flushWrites).
  bool flushEach = true;
};

// Nothing is written on failure and no temporary file stays behind;
// directories created before the failure stay.
std::optional<containedError> writeContained(const containedWrite& request);

// A place below `root` to read, list or remove; no directory is made on the
// way.
struct containedPlace {
  std::filesystem::path root;      // absolute
  std::filesystem::path relative;  // below the root; ".." and links are walked as they come
  // Files never opened, however the path leads to them (links, hard links);
  // a directory among them refuses everything in it, at any depth, and
  // itself.
  std::vector<std::filesystem::path> refusedFiles;
};

// A regular file opened for reading by openContained; closed when dropped.
class containedReader {
 public:
  containedReader() = default;
  ~containedReader();
  containedReader(containedReader&& other) noexcept;
  containedReader& operator=(containedReader&& other) noexcept;
  containedReader(const containedReader&) = delete;
  containedReader& operator=(const containedReader&) = delete;

  bool open() const { return handle_ != closed; }
  // The file's size when it was opened.
  std::uint64_t size() const { return size_; }
  // Reads up to `room` bytes into `into`: how many it read, 0 at the end of
  // the file. Fails with the system's text.
  Result<std::size_t> read(char* into, std::size_t room);
  // Reads the file's first `limit` bytes into `into` (fewer when it shrank
  // since it was opened); the room `into` already has is used again.
  Status readHead(std::size_t limit, std::string& into);

 private:
  friend std::optional<containedError> openContained(const containedPlace& place, containedReader& file);
  friend class containedDirectory;
  void close();
  void adopt(std::intptr_t handle, std::uint64_t size);
  static constexpr std::intptr_t closed = -1;
  std::intptr_t handle_ = closed;  // a file descriptor on POSIX, a HANDLE on Windows
  std::uint64_t size_ = 0;
};

// Opens the file at `relative` for reading. Only a regular file is opened:
// a directory fails with kind read and the system's text for it, anything
// else (a pipe, a device, a socket) with kind read and "not a regular
// file", and nothing waits on the way (POSIX opens without blocking, so a
// pipe swapped in at the last moment cannot hold the turn). Fails with kind
// outside, refused, directory (a directory on the way) or read.
std::optional<containedError> openContained(const containedPlace& place, containedReader& file);

// One entry of a contained listing.
struct containedEntry {
  enum class type { directory, file, link, other };  // a link is itself, whatever it leads to
  std::filesystem::path name;
  type what = type::other;  // other also when it cannot be looked at
  std::uint64_t size = 0;   // of a regular file; 0 for anything else or when it cannot be read
};

// What a directory knows of the refused files (files_posix.cpp).
struct refusedSnapshot;

// A directory below the root, ready for opening many of its files, as a
// search over a tree does: each is opened by its name alone instead of
// being walked to from the root again. POSIX holds the directory open (it
// stays the directory the walk reached, wherever it is moved meanwhile) and
// opens its entries without following links; Windows walks to each file
// as openContained does.
class containedDirectory {
 public:
  containedDirectory() = default;
  ~containedDirectory();
  containedDirectory(containedDirectory&& other) noexcept;
  containedDirectory& operator=(containedDirectory&& other) noexcept;
  containedDirectory(const containedDirectory&) = delete;
  containedDirectory& operator=(const containedDirectory&) = delete;

  // Its entries as listContained gives them, but without sizes (all 0).
  std::optional<containedError> list(std::vector<containedEntry>& entries) const;
  // Its subdirectory `name`, never through a link.
  std::optional<containedError> openDirectory(const std::filesystem::path& name, containedDirectory& child) const;
  // Opens the entry `name` as openContained opens a file, refusing the
  // place's refused files, but in one step where it can: POSIX opens the
  // entry (without following a link, without blocking) before it knows
  // what it is, so something other than a regular file put there since a
  // listing is opened, though never read. A link there is walked from the
  // root, so it is opened only when it leads to a file below the root.
  std::optional<containedError> openFile(const std::filesystem::path& name, containedReader& file) const;

 private:
  friend std::optional<containedError> openContainedDirectory(const containedPlace& place, containedDirectory& dir);
  void close();
  static constexpr std::intptr_t closed = -1;
  containedPlace place_;
  std::shared_ptr<const refusedSnapshot> refused_;  // POSIX: what the refused files were; unused on Windows
  std::intptr_t handle_ = closed;                   // a file descriptor on POSIX; unused on Windows
};

// Makes `dir` the directory at `relative` ("." or empty: the root). Fails
// as listContained does.
std::optional<containedError> openContainedDirectory(const containedPlace& place, containedDirectory& dir);

// The entries of the directory at `relative` ("." or empty: the root), in
// the order the system gives them, hidden ones included, without "." and
// "..". Links are listed as themselves and never followed. Fails with kind
// outside, directory (a directory on the way) or read (missing, not a
// directory, no access, with the system's text).
std::optional<containedError> listContained(const containedPlace& place, std::vector<containedEntry>& entries);

// Removes the regular file at `relative`, reached as openContained reaches
// it (a link on the way is followed only while it stays below the root; the
// file a final link leads to, when that is below the root, is the one
// removed). Fails with kind outside, refused, directory or read (missing,
// a directory, something other than a regular file).
std::optional<containedError> removeContained(const containedPlace& place);

// What the file at `relative` below `root` holds now, opened as
// openContained opens it: whether there is a file, its size and its first
// `limit` bytes. A missing file, or a missing directory on the way, is no
// file. Fails with the system's text, or when the path leads outside the
// root, to a directory, to something other than a regular file, or to a
// refused file.
struct containedFile {
  bool exists = false;
  std::uint64_t size = 0;
  std::string head;  // all of the file when it is no larger than the limit
};
Result<containedFile> readContained(const std::filesystem::path& root, const std::filesystem::path& relative,
                                    std::size_t limit, const std::vector<std::filesystem::path>& refusedFiles);

// A seam for tests of the contained operations: while one is alive, every
// walk calls it on each step, with the step's name, after it looked at the
// entry and before it opens it: the moment a rival process would swap the
// entry for a link. One at a time; costs the walk one test per step.
class scopedContainedStepHook {
 public:
  explicit scopedContainedStepHook(std::function<void(const std::filesystem::path& name)> hook);
  ~scopedContainedStepHook();
  scopedContainedStepHook(const scopedContainedStepHook&) = delete;
  scopedContainedStepHook& operator=(const scopedContainedStepHook&) = delete;
};

// Called by the walks on each step (see scopedContainedStepHook).
void beforeContainedStep(const std::filesystem::path& name);

// Writes `contents` to `path`, created or truncated, readable and writable by
// the owner only (POSIX: mode 0600; Windows: a new file gets the access list
// of createPrivateDirectories).
// Without a flush to disk: for short-lived files other processes read.
Status writePrivateFile(const std::filesystem::path& path, std::string_view contents);

// Renames `from` to `to`, replacing an existing `to` in one step.
Status renameReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tolvo::platform
