#pragma once
// What an action will change, shown above its approval question so that
// the user does not answer blind: a write's diff against the file as it is.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "util/line_diff.h"

namespace tolvo {

struct changePreview {
  // Said in one line instead of a diff ("binary file, 4.1 KB → 5.0 KB"); it
  // may hold outside text, such as the system's reason a read failed.
  std::string summary;
  // Otherwise the change line by line; the lines point into texts that the
  // asker keeps while the question is open.
  std::vector<diffHunk> hunks;
};

// A preview with the texts its lines point into, kept as long as it.
struct heldPreview {
  virtual ~heldPreview() = default;
  changePreview change;
};

// What a command changed, shown above the question that applies it. First
// about a screenful: one line for each thing it did (every deletion among
// them), summed up by directory where it made or changed many files, then
// the files' own previews, each under its path, text diffs first. Then,
// for the question to page through, the rest: every entry on a line of its
// own and every file's preview in full; or, when that would be too much to
// page through, a plain statement that not all of it can be shown.
struct changeListing {
  // "deleted src/ and the 3 entries in it", "412 files created under
  // build/"; paths in them come from outside and are shown by the display
  // rule.
  std::vector<std::string> lines;
  struct file {
    std::string path;
    changePreview change;
    // Set for a file of the rest instead of `change`: reads the file and
    // makes its preview when the question comes to it, so that its texts
    // are held only while it is shown.
    std::function<std::unique_ptr<heldPreview>()> read = {};
  };
  // The first `firstFiles` are the first screenful's, the others follow in
  // the rest.
  std::vector<file> files;
  std::size_t firstFiles = SIZE_MAX;
  // Each entry on a line of its own, for the rest; empty when `lines`
  // already lists each.
  std::vector<std::string> everyEntry;
  // Files changed whose previews are not shown at all.
  std::size_t filesLeftOut = 0;
  // Set when the changes are too many to page through: says so, and what a
  // yes and a no would do.
  std::string tooMany;
};
}  // namespace tolvo
