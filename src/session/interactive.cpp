#include "session/interactive.h"

#include "session/not_built_yet.h"

namespace tolvo {

void interactive(Config&) { notBuiltYet("the interactive session"); }

}  // namespace tolvo
