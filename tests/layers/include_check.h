#pragma once
// The floor plan of src/ and the check of every include against it, apart
// from the file system, so that the check's own tests can hand it sources.
//
// A folder includes only its own headers and those of folders on lower
// floors: not a folder above, not a folder on its own floor (folders that
// share a floor are siblings that stay apart). Every include counts however
// it is spelled: in quotes or angle brackets, relative to the including
// file or to src/, with "." and ".." segments, backslashes or another
// letter case (as Windows takes them). An include that leads to a folder
// without a floor, out of src/, or that a macro computes is a violation
// too; text in comments and string literals is not an include.
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace layers {

struct floorPlan {
  std::map<std::string, int> floors;  // folder → floor, 0 the top
  std::set<std::string> generated;    // include folders the build makes, below every floor
};

// Reads the text of src/floors.txt: one floor per line, top to bottom, its
// folders separated by blanks; "generated: a b" names generated include
// folders; "#" begins a comment line. Problems with the text are added to
// `problems`.
floorPlan parseFloors(std::string_view text, std::vector<std::string>& problems);

struct includeDirective {
  std::string target;  // as written between the quotes or brackets; empty when computed by a macro
  bool angled = false;
  int line = 0;
};

// The #include directives of a C++ source text, outside comments and string
// literals, with line continuations joined.
std::vector<includeDirective> includesOf(std::string_view source);

// Every violation in `sources` (path below src/ with "/" → text): includes
// against the floors, sources in folders without a floor, floors naming no
// folder, and include cycles. Files directly in src/ stand above every
// floor.
std::vector<std::string> violations(const floorPlan& plan, const std::map<std::string, std::string>& sources);

}  // namespace layers
