#include "hud/hud.h"

namespace tolvo {

bool hudStopRequested() { return false; }

}  // namespace tolvo
