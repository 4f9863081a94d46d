#include "session/one_shot.h"

#include "session/not_built_yet.h"

namespace tolvo {

int oneShot(const std::string&, bool, const Config&) { notBuiltYet("the one-shot run"); }

}  // namespace tolvo
