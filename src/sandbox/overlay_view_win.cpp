// Windows has no overlay mounts in namespaces of a process's own: a command
// cannot run in a view of the project there, and every call says so.
#include "sandbox/overlay_view.h"

namespace tolvo::sandbox {
namespace {

Error viewUnavailable() { return fail("a copy-on-write view of the project is not available on this platform"); }

}  // namespace

Result<overlayDirs> makeOverlayDirs(const std::filesystem::path&) { return viewUnavailable(); }

Result<std::int64_t> markViewStart(const overlayDirs&) { return viewUnavailable(); }

void removeOverlayDirs(const overlayDirs&) {}

void removeAbandonedViews(const std::filesystem::path&) {}

Status mountOverlayView(const std::filesystem::path&, const overlayDirs&) { return viewUnavailable(); }

Status startPidNamespace() { return viewUnavailable(); }

void endWithParent(int) {}

std::string overlayViewRefused(const std::filesystem::path&) { return viewUnavailable().message; }

overlayDirs overlayDirsFor(const std::filesystem::path& upper) { return {upper, upper.parent_path() / "work"}; }

}  // namespace tolvo::sandbox
