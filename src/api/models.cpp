#include "api/models.h"

#include "session/not_built_yet.h"

namespace tolvo {

Status listModels(const Config&) { notBuiltYet("the model list"); }

}  // namespace tolvo
