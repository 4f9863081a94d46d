#pragma once
// Walking a path from an open directory without leaving it. Every step is
// opened without following links; a link is followed by walking its target
// the same way, and the walk counts as inside only while the directories it
// passes through are the root or lie below it (compared by identity, so a
// link that leaves and comes back in is fine, and one that stays out is
// not).
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_descriptor_posix.h"
#include "platform/files.h"

namespace tolvo::platform {

// Where a walk ended: the open directory that holds the final entry and the
// entry's name, which is not a link at the time of the walk (it may not
// exist). An empty name: the path leads to the directory itself.
struct placeBeneath {
  fileDescriptor dir;
  std::string name;
  bool atRoot = false;  // the directory is the root
};

// Whether `name` in `dir` is a link now.
bool isLink(int dir, const std::string& name);

// Opens a directory (following links) to walk on from, or to make, rename
// and remove entries in; not open when that fails (errno says why).
fileDescriptor openDirectory(const std::filesystem::path& dir);

// Walks `relative` from the directory `root`. Missing directories on the
// way are created (mode 0755 before the umask) when `createDirectories` is
// set. Fails with kind outside or directory (with the system's text), or
// write when the final entry cannot be looked at. The final entry itself is
// not opened: that is the caller's, which calls beforeContainedStep first
// and opens it without following a link, and walks again when it finds one
// there.
std::optional<containedError> walkBeneath(int root, const std::filesystem::path& relative, bool createDirectories,
                                          placeBeneath& place);

// Whether two looks saw the same file.
bool sameEntry(const struct stat& a, const struct stat& b);

// Whether the open directory `dir` is one of the refused paths that are
// directories, or lies anywhere below one, by identity: the look goes up
// through ".." to the top of the file system, so no spelling, link or
// rename leads around it. What cannot be looked at counts as refused.
bool insideRefusedDirectory(int dir, const std::vector<std::filesystem::path>& refused);

// Whether the open directory `dir` is itself one of the refused paths that
// are directories (what cannot be looked at counts as refused): enough for
// a subdirectory opened from one that was found outside them all, whose
// look up through ".." would open every directory above it again.
bool isRefusedDirectory(int dir, const std::vector<std::filesystem::path>& refused);

// Whether the place is one of `refused`: the same file (through any link
// or hard link), or, for a file not made yet, the same name in the same
// directory as a refused path or the place its links lead to.
bool isRefused(const placeBeneath& place, const std::vector<std::filesystem::path>& refused);

}  // namespace tolvo::platform
