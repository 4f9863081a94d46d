/*
 * Names a change by its two sides: a missing side decides first, then differing kinds.
 */
#include "sandbox/overlay_changes.h"

namespace tolvo::sandbox {

changeKind kindOf(const overlayChange& change) {
  if (change.before.kind == entryKind::none) return changeKind::created;
  if (change.after.kind == entryKind::none) return changeKind::deleted;
  if (change.before.kind != change.after.kind) return changeKind::replaced;
  // A directory on both sides is listed for its mode alone.
  if (change.modeOnly || change.after.kind == entryKind::directory) return changeKind::modeChanged;
  return changeKind::changed;
}

}  // namespace tolvo::sandbox
