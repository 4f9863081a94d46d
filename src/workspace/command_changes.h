#pragma once
// A previewed command's changes as the user and the model are told them:
// the listing above the question that applies them (what it deleted,
// created and changed, summed up by directory where it touched many
// files, then the files' diffs, text files first) and the short account
// the model gets after the command's output.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/change_preview.h"
#include "core/undo_port.h"
#include "platform/files.h"
#include "sandbox/change_apply.h"
#include "sandbox/overlay_changes.h"

namespace tolvo {

// Entries listed one by one at most; past this they are summed up by the
// directory they are in.
inline constexpr std::size_t maxListedChanges = 24;
// Files whose diffs are shown at most, and files looked at to find them.
inline constexpr std::size_t maxDiffedFiles = 12;
inline constexpr std::size_t maxExaminedFiles = 200;
// What the question pages through at most: entries, and bytes of the files'
// texts compared (both sides; one file at the compared size always fits).
// Past either it shows the first screenful alone and says that the rest
// cannot be shown.
inline constexpr std::size_t maxPagedEntries = 2000;
inline constexpr std::uint64_t maxPagedTextBytes = 4 << 20;

// One line for each thing the command did, deletions first (each deleted
// directory with the count of what went with it), then what it made and
// changed, then what is never applied. Paths as the system has them: shown
// by the display rule wherever they are shown.
std::vector<std::string> changeLines(const sandbox::overlayChanges& changes);

// The texts the first screenful's diffs point into: the files as the
// command left them and as the project has them. Kept while the question
// is open; the rest's are read as they are shown.
struct listingTexts {
  std::vector<std::unique_ptr<heldPreview>> held;
};

// The listing for the question, with the diffs read from `upper` against
// the project in `root`, kept in `texts`: everything the question can page
// through, or the first screenful alone and a statement of what is not
// shown when the changes are more than that.
changeListing commandChangeListing(const sandbox::overlayChanges& changes, const std::filesystem::path& upper,
                                   const std::filesystem::path& root, listingTexts& texts);

// What /undo could not take back of these changes, for the question's
// note: the files larger than it keeps, and copies beyond its room for the
// turn; empty when it can take back all.
std::string notUndoable(const sandbox::overlayChanges& changes, const std::filesystem::path& root, undoPort& undo);

// What the model is told after the output.
std::string nothingChangedAccount();
// `reason`: the user's own words with the no, when they gave some.
std::string declinedAccount(const std::vector<std::string>& lines, const std::string& reason);
std::string appliedAccount(const sandbox::applyReport& report, const std::filesystem::path& asideDir);

}  // namespace tolvo
