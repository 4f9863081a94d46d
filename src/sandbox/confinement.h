#pragma once
// What one confined command is allowed, as the program hands it to its own
// launcher: the program started again in a hidden mode, which applies the
// confinement to itself and then starts the command. The request travels
// on the launcher's command line; the launcher only ever takes rights away,
// so a request written by hand gains nothing that running the command
// directly would not give.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace tolvo::sandbox {

// The launcher's first argument. Nothing else starts the hidden mode, and a
// command line that starts with it is never read as options.
inline constexpr std::string_view launcherMarker = "__tolvo-sandbox-launcher-1__";

struct confinementRequest {
  // Where the command runs; it may write below it (but for the protected
  // paths).
  std::string workingDir;
  // Other directories the command may write below: its private temporary
  // directory and the ones the settings name.
  std::vector<std::string> writable;
  // Paths nothing in the sandbox may read (nor write): the settings
  // directory, the secret stores, the terminals.
  std::vector<std::string> hidden;
  // Paths below the working directory kept read-only (.git/hooks,
  // .git/config), made so in a private mount namespace.
  std::vector<std::string> readOnly;
  // Whether the command may reach the network.
  bool network = false;
  // Which mechanisms to use; each one asked for and not available is an
  // error, never skipped.
  bool landlock = true;
  bool namespaces = true;
  bool seccomp = true;
  // Where the launcher writes what it stopped (one line each) and why it
  // could not set up, if it could not; the command cannot write there.
  std::string reportPath;
  // The working directory seen through an overlay whose changes go to this
  // directory instead (the preview); none: the real directory.
  std::optional<std::string> overlayUpper;
  // The program to start once confined, and its arguments.
  std::vector<std::string> command;
};

// The launcher's arguments for a request (after the program name): the
// marker, one "name=value" each, "--", then the command.
std::vector<std::string> launcherArguments(const confinementRequest& request);

// The request back from those arguments (after the program name). Anything
// unknown, repeated where it must not be, or missing is an error.
Result<confinementRequest> parseLauncherArguments(const std::vector<std::string>& args);

}  // namespace tolvo::sandbox
