#pragma once
// Contained changes other than writing a file's bytes: looking at an entry,
// removing it, making a directory or a link, setting permission bits. They
// walk to the entry's directory as the contained operations of files.h do
// (no link followed out of the root) and then act on the entry itself,
// never through a link that stands there: a link is looked at, removed or
// made as a link. Together with writeContained they put a command's
// changes into the project and take them back.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace tolvo::platform {

// An entry as it is now, without following a link.
struct containedStatus {
  bool exists = false;
  containedEntry::type what = containedEntry::type::other;
  std::uint64_t size = 0;  // of a regular file
  unsigned mode = 0;       // permission bits
  // When its content or status last changed, in nanoseconds of the system
  // clock, as the system keeps it (POSIX: the status change time).
  std::int64_t changedAt = 0;
  std::string linkTarget;  // of a link
};

// A missing entry (or a missing directory on the way) is no error: the
// status says it does not exist.
std::optional<containedError> statContained(const containedPlace& place, containedStatus& status);

// Removes the file, link or empty directory at the place (a link itself,
// never what it leads to). A missing entry is no error. Refused files are
// never removed.
std::optional<containedError> removeEntryContained(const containedPlace& place);

// Makes the directory at the place with permission bits `mode` (exactly,
// whatever the umask), making missing directories on the way as
// writeContained does; an existing directory gets the bits.
std::optional<containedError> makeDirectoryContained(const containedPlace& place, unsigned mode);

// Makes a symbolic link at the place that holds `target` as it is (the
// target is never looked at). Fails when an entry of that name exists.
std::optional<containedError> makeLinkContained(const containedPlace& place, std::string_view target);

// Sets the permission bits of the file or directory at the place; a link
// there is refused, not followed.
std::optional<containedError> setModeContained(const containedPlace& place, unsigned mode);

// Puts what was written below `root` without a flush of each file on the
// disk, all at once.
Status flushWrites(const std::filesystem::path& root);

}  // namespace tolvo::platform
