#pragma once
// The command sandbox behind one header: what this machine's kernel can
// enforce, and the launcher that confines a command before it starts
// (sandbox_posix.cpp and its parts on Linux; sandbox_win.cpp says honestly
// that Windows has none yet).
#include <string>
#include <vector>

#include "sandbox/support.h"

namespace tolvo::sandbox {

// Parts of the kernel to treat as missing, so that tests can see how the
// program behaves on a kernel without them. They only ever make the
// sandbox ask more, never confine less than it says.
struct simulatedKernel {
  bool noLandlock = false;
  bool noUserNamespaces = false;
  bool noOverlay = false;  // no overlay mounts in a user namespace: no preview
};

// The simulation named by TOLVO_SANDBOX_SIMULATE ("no-landlock",
// "no-userns", "no-overlay", several with commas); none when it is unset.
simulatedKernel simulatedKernelFromEnvironment();

// What the kernel enforces, found out by trying: `launcher` (the program
// that confines commands) tries the namespaces and a read-only mount below
// `trialDir`, a directory of the program's own. Takes a few milliseconds.
support probeSupport(const simulatedKernel& simulated, const std::string& trialDir, const std::string& launcher);

// Whether the command line (after the program name) is the launcher's.
bool isLauncherCommandLine(int argc, char** argv);

// The hidden mode: reads the request from the command line, confines this
// process as it says and becomes the command (after a supervisor that
// stays behind to tell what the sandbox refused). Returns only on failure,
// with the exit status; the command never runs unconfined.
int runLauncher(int argc, char** argv);

}  // namespace tolvo::sandbox
