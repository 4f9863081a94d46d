#pragma once
// The copy-on-write view a previewed command runs in: an overlay mounted on
// the working directory inside the command's own mount namespace, with the
// project as it is below and a private upper directory above, so that the
// command reads the project, sees its own changes, and leaves the real
// project untouched. The command runs as the first process of a private
// PID namespace: when it ends, or is killed, the kernel ends every process
// it started, so nothing writes into the view once its changes are read.
#include <cstdint>
#include <filesystem>
#include <string>

#include "util/result.h"

namespace tolvo::sandbox {

// Where one view keeps what the command changed.
struct overlayDirs {
  std::filesystem::path upper;  // the command's changes
  std::filesystem::path work;   // the overlay's own scratch directory, beside it
};

// A fresh pair of directories below `base` (made owner-only, with `base`
// and its parents when missing). They must not lie inside the working
// directory: an overlay cannot hold its own upper directory.
Result<overlayDirs> makeOverlayDirs(const std::filesystem::path& base);

// Removes the views below `base` that a program which has ended left
// behind (a crash while a command ran); those of running ones stay.
void removeAbandonedViews(const std::filesystem::path& base);

// Marks the moment the command starts, on the file system's own clock (a
// file's status change time, in nanoseconds): an entry of the project whose
// status changed later than this changed while the command ran. Called just
// before the command starts.
Result<std::int64_t> markViewStart(const overlayDirs& dirs);

// The directories of the view whose upper directory is `upper`, as
// makeOverlayDirs made them.
overlayDirs overlayDirsFor(const std::filesystem::path& upper);

// Removes both directories and everything in them (the overlay leaves its
// scratch directory without any access bits). Failures are ignored: they
// are private and a later session prunes them with the session.
void removeOverlayDirs(const overlayDirs& dirs);

// In a child process that is already in user and mount namespaces of its
// own: keeps its mounts from reaching the parent namespace, mounts the
// overlay on `workingDir` (user extended attributes, no directory
// redirects, no index, no metadata-only copies) and enters it as the
// current directory. Fails with the system's reason (an unprivileged
// overlay refused, the upper directory inside the project, ...).
Status mountOverlayView(const std::filesystem::path& workingDir, const overlayDirs& dirs);

// In such a process, before it forks the command: its next child becomes
// the first process of a new PID namespace.
Status startPidNamespace();

// In that child, first thing: it is killed when its parent dies (the
// parent holds the other end of `channel`, which closes when it dies).
void endWithParent(int channel);

// Why this system does not let a process mount a view in namespaces of its
// own, tried in a throwaway child (a few milliseconds) in `trialDir`, which
// must lie outside every working directory; empty when it does.
std::string overlayViewRefused(const std::filesystem::path& trialDir);

}  // namespace tolvo::sandbox
