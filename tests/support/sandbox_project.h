#pragma once
// A confined command's world for tests: a project (a git work tree), its
// private temporary directory, a home with secrets, a directory outside
// all of them, and the real launcher run on them.
#include <filesystem>
#include <string>
#include <vector>

#include "sandbox/confinement.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace tolvo::test {

class SandboxProject {
 public:
  SandboxProject();

  std::filesystem::path project() const { return root_.path() / "project"; }
  std::filesystem::path temp() const { return root_.path() / "tmp"; }
  std::filesystem::path home() const { return root_.path() / "home"; }
  std::filesystem::path outside() const { return root_.path() / "outside"; }

  // The request for one program run confined in the project, the network
  // closed, with every mechanism.
  sandbox::confinementRequest request(std::vector<std::string> command) const;
  // Runs a request through the real program's launcher.
  ProgramResult launch(const sandbox::confinementRequest& request) const;
  // A shell line, confined as request() says.
  ProgramResult shell(const std::string& line) const;
  // What the launcher reported for the last run (it appends: each test
  // reads it once).
  std::string report() const;

 private:
  TempDir root_;
};

// Why the launcher cannot be tried on this machine; empty when it can.
std::string sandboxUnavailableReason();

}  // namespace tolvo::test
