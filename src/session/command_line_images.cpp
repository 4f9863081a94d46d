/*
 * Attaching images to the command line stops in notBuiltYet, which never returns.
 */
#include "session/command_line_images.h"

#include "session/not_built_yet.h"

namespace tolvo {

Status attachCommandLineImages(const std::vector<std::string>&) { notBuiltYet("image attachment"); }

}  // namespace tolvo
