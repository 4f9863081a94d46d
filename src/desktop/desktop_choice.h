#pragma once
// Which desktop the computer tools drive on this machine, chosen afresh for
// every turn (and asked by the session's header and /computer).
#include <memory>
#include <string>

#include "core/desktop.h"
#include "core/stop.h"

namespace tolvo {

struct desktopChoice {
  std::unique_ptr<desktopBackend> desktop;  // never empty: a missingDesktop when none works
  std::string missing;                      // why none works; empty when one does
  bool usable() const { return missing.empty(); }
};

// On Windows the PowerShell desktop. Elsewhere the PowerShell desktop too
// when a program named powershell is on the search path; otherwise the X11
// desktop when DISPLAY names a display that answers and takes synthetic
// input; otherwise none, with the reason.
desktopChoice chooseDesktop(const stopCheck& stop);

}  // namespace tolvo
