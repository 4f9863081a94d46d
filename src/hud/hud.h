#pragma once
// The program's side of the on-screen overlay. Until the overlay process
// exists, there is never an overlay session: nothing is shown and no stop
// can be requested from the screen.
#include <string>

namespace tolvo {

// Whether the overlay asked for a stop since the last check; sets the
// overlay stop flag when it did.
bool hudStopRequested();

}  // namespace tolvo
