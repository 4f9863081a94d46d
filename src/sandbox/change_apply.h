#pragma once
// Putting a previewed command's changes into the project after the user's
// yes, or throwing them away after a no. Every change goes through the
// contained file operations (no link followed out of the project, the
// refused files never touched) and is kept by the undo store first, so
// /undo takes a command's changes back as it takes back a write.
//
// A change whose place in the project changed since the command started
// (the user edited the file meanwhile, or made an entry the command also
// made) is not applied: it is named, and a file's version from the command
// is kept aside for the user instead.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/undo_port.h"
#include "sandbox/overlay_changes.h"

namespace tolvo::sandbox {

struct applyRequest {
  const overlayChanges& changes;
  std::filesystem::path upper;  // the view's upper directory, where the command's versions are
  std::filesystem::path root;   // the project
  // When the command started, as markViewStart() gave it: an entry of the
  // project whose status changed later changed meanwhile.
  std::int64_t startedAt = 0;
  undoPort* undo = nullptr;  // none: nothing is kept for /undo
  // Where the command's versions of files that changed meanwhile are kept,
  // under their paths in the project.
  std::filesystem::path asideDir;
  std::vector<std::filesystem::path> refusedFiles;
};

struct failedChange {
  std::string relative;
  std::string reason;
};

struct applyReport {
  std::size_t applied = 0;
  // Left as they are in the project because they changed since the command
  // started; the files among them have the command's version in asideDir.
  std::vector<std::string> changedMeanwhile;
  bool keptAside = false;  // something was written to asideDir
  std::vector<failedChange> failed;
};

// Whether the change takes away what the project has at its place: a
// deletion, an entry of another kind, a link with another target.
bool removes(const overlayChange& change);

// Deletions first, deepest first, then everything made or changed, each
// directory before what it holds.
applyReport applyOverlayChanges(const applyRequest& request);

}  // namespace tolvo::sandbox
