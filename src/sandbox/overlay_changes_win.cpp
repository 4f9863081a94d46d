// Windows has no overlay mounts: no command runs in a view there, so there
// are no changes to read.
#include "sandbox/overlay_changes.h"

namespace tolvo::sandbox {

Result<overlayChanges> readOverlayChanges(const std::filesystem::path&, const std::filesystem::path&,
                                          const overlayLimits&) {
  return fail("a command's changes cannot be previewed on this platform");
}

}  // namespace tolvo::sandbox
