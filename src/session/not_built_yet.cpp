/*
 * Names the feature on standard error, then exits the process with status 1.
 */
#include "session/not_built_yet.h"

#include <cstdlib>
#include <string>

#include "terminal/console.h"

namespace tolvo {

void notBuiltYet(const char* feature) {
  writeErr(std::string("tolvo: ") + feature + " is not built yet\n");
  std::exit(1);
}

}  // namespace tolvo
