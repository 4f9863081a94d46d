/*
 * Passes account setup to notBuiltYet and leaves the settings untouched.
 */
#include "session/setup.h"

#include "session/not_built_yet.h"

namespace tolvo {

void runSetup(Config&) { notBuiltYet("account setup"); }

}  // namespace tolvo
