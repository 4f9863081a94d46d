#pragma once
// The file accesses a confined command's programs say were refused, read
// from its output as it comes: Landlock answers with a plain "Permission
// denied" and tells nobody which path, so the programs' own messages are
// what names it ("touch: cannot touch '/x': Permission denied").
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvo::sandbox {

struct refusedAccess {
  std::string path;      // as the message names it, maybe relative
  bool listing = false;  // the message was about reading a directory's entries
};

// The refusal a line of output tells, if it is such a message.
std::optional<refusedAccess> refusalIn(std::string_view line);

// Looks at the output a line at a time (the first 4096 bytes of each) and
// keeps the first 8 refusals, each path once.
class refusalScanner {
 public:
  void add(std::string_view piece);
  // The refusals found, the last unfinished line included.
  std::vector<refusedAccess> finish();

 private:
  void takeLine(std::string_view line);

  std::string line_;
  bool lineTooLong_ = false;
  std::vector<refusedAccess> found_;
};

}  // namespace tolvo::sandbox
