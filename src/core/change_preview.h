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

}  // namespace tolvo
