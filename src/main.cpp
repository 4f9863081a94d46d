#include "entry/entry.h"
#include "platform/args.h"
#include "platform/env.h"
#include "sandbox/sandbox.h"
#include "terminal/console.h"
#include "terminal/palette.h"

int main(int argc, char** argv) {
  // The sandbox's launcher is this program started again: it confines
  // itself and becomes the command, before anything else of the program
  // runs.
  if (tolvo::sandbox::isLauncherCommandLine(argc, argv)) return tolvo::sandbox::runLauncher(argc, argv);
  // Commands the user approves run as this user; they must not read the key
  // out of this process.
  tolvo::platform::keepMemoryPrivate();
  // Fixed once, before anything prints or any other task starts.
  tolvo::setColourEnabled(
      tolvo::decideColour(tolvo::platform::getEnv("NO_COLOR"), tolvo::isTTY(tolvo::stdStream::Out)));
  return tolvo::runMain(tolvo::platform::commandLineArguments(argc, argv), [&](std::size_t index, std::size_t from) {
    tolvo::platform::hideArgumentTail(argc, argv, index, from);
  });
}
