/*
 * Picks the PowerShell desktop outright, with no probe that could fail.
 */
#include "desktop/desktop_choice.h"

#include "desktop/powershell_desktop.h"

namespace tolvo {

desktopChoice chooseDesktop(const stopCheck& stop) { return {std::make_unique<powershellDesktop>(stop), ""}; }

}  // namespace tolvo
