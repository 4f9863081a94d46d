#pragma once
// What an action will change, shown above its approval question so that
// the user does not answer blind: a write's diff against the file as it is.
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

// What a command changed, shown above the question that applies it: one
// line for each thing it did (every deletion among them), summed up by
// directory where it made or changed many files, then the files' own
// previews, each under its path.
struct changeListing {
  // "deleted src/ and the 3 entries in it", "412 files created under
  // build/"; paths in them come from outside and are shown by the display
  // rule.
  std::vector<std::string> lines;
  struct file {
    std::string path;
    changePreview change;
  };
  std::vector<file> files;
  // Files changed whose previews are not shown.
  std::size_t filesLeftOut = 0;
};

}  // namespace tolvo
