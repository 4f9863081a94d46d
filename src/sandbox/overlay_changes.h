#pragma once
// What a command changed in its copy-on-write view of the project, read
// from the overlay's upper directory once every process of the command has
// ended: the entries it created, changed or deleted (whiteouts), the
// directories it replaced (opaque ones), modes and symbolic links, each
// compared with the project as it is. Nothing there is ever followed: a
// link is read as a link, on both sides.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "util/result.h"

namespace tolvo::sandbox {

// `other`: a pipe, socket or device, found only in the project.
enum class entryKind { none, file, directory, link, other };

// One side of a change: what the entry is (none: there is no entry).
struct entryShape {
  entryKind kind = entryKind::none;
  unsigned mode = 0;       // permission bits of a file or directory
  std::uint64_t size = 0;  // of a file
  std::string linkTarget;  // of a link
};

struct overlayChange {
  std::string relative;  // below the working directory, '/' between its names, bytes as the system has them
  entryShape before;     // in the project
  entryShape after;      // in the command's view
  // The same content on both sides: only the permission bits changed.
  bool modeOnly = false;
  // A file that was hard-linked to another in the view: it is applied as a
  // copy of its own.
  bool hardLinked = false;
  // Part of a deleted directory that is itself listed (its parent's change
  // deletes it too).
  bool insideDeleted = false;
};

// An entry the command made that is never applied (a pipe, a socket, a
// device), named with what it is: "a named pipe".
struct refusedEntry {
  std::string relative;
  std::string what;
};

struct overlayChanges {
  // In walk order: a directory before what it holds, names in byte order.
  std::vector<overlayChange> changes;
  std::vector<refusedEntry> refused;
};

struct overlayLimits {
  // Entries read at most (of the view and of the deleted directories of the
  // project); a command that changed more is not previewed.
  std::size_t entries = 200000;
  // Directories nested at most below the working directory.
  std::size_t depth = 256;
};

// The changes in `upper` against the project in `lower`. Two files of the
// same size are compared by content (a copied-up file that was not changed
// is no change). Fails with a reason when either side cannot be read or a
// limit is passed.
Result<overlayChanges> readOverlayChanges(const std::filesystem::path& upper, const std::filesystem::path& lower,
                                          const overlayLimits& limits = {});

// Change kinds as the preview and the model's account name them.
enum class changeKind { created, changed, modeChanged, deleted, replaced };
changeKind kindOf(const overlayChange& change);

}  // namespace tolvo::sandbox
