// The command sandbox's launcher on its own: the hidden mode of the program
// in a small executable beside it, which starts in a fraction of the time
// the whole program takes (no network, TLS or image libraries to load).
#include "sandbox/sandbox.h"

int main(int argc, char** argv) {
  if (!tolvo::sandbox::isLauncherCommandLine(argc, argv)) return 125;
  return tolvo::sandbox::runLauncher(argc, argv);
}
