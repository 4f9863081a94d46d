// A command's changes are previewed and applied on Linux only (they come
// from an overlay mount); Windows has no caller of these yet and says so.
#include "platform/contained_edits.h"

namespace tolvo::platform {
namespace {

containedError editsUnavailable() { return {containedError::kind::write, "not available on this platform", 0}; }

}  // namespace

std::optional<containedError> statContained(const containedPlace&, containedStatus& status) {
  status = {};
  return editsUnavailable();
}

std::optional<containedError> removeEntryContained(const containedPlace&) { return editsUnavailable(); }

std::optional<containedError> makeDirectoryContained(const containedPlace&, unsigned) { return editsUnavailable(); }

std::optional<containedError> makeLinkContained(const containedPlace&, std::string_view) { return editsUnavailable(); }

std::optional<containedError> setModeContained(const containedPlace&, unsigned) { return editsUnavailable(); }

Status flushWrites(const std::filesystem::path&) { return fail("not available on this platform"); }

}  // namespace tolvo::platform
