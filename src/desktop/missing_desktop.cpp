/*
 * Composes the failure text once, when the object is built, for every failing action to return.
 */
#include "desktop/missing_desktop.h"

namespace tolvo {

missingDesktop::missingDesktop(std::string reason)
    : message_("computer tools are not available on this machine: " + std::move(reason)) {}

}  // namespace tolvo
