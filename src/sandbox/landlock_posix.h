#pragma once
// Landlock for the launcher: what this kernel's ABI can restrict, and the
// file-system (and, without a network namespace, TCP) rules of one command.
#include <string>
#include <vector>

#include "util/result.h"

namespace tolvo::sandbox {

// The kernel's Landlock ABI version; 0 when there is none.
int landlockAbiVersion();

struct landlockPlan {
  // Below these the command may do anything the file system allows.
  std::vector<std::string> writable;
  // Nothing below these may be read or written; everything else may be
  // read and run.
  std::vector<std::string> hidden;
  // Refuse every TCP connect and bind (when no network namespace of the
  // command's own does so).
  bool closeTcp = false;
};

// Restricts the calling thread and everything it starts, for good; needs
// no_new_privs set. The ABI decides which rights are handled: all it has.
Status restrictWithLandlock(const landlockPlan& plan);

}  // namespace tolvo::sandbox
