/*
 * Picks the PowerShell desktop without a check, so the choice is usable.
 */
#include "computer/desktop_choice.h"

#include "computer/powershell_desktop.h"

namespace tolvo {

desktopChoice chooseDesktop(const stopCheck& stop) { return {std::make_unique<powershellDesktop>(stop), ""}; }

}  // namespace tolvo
