#pragma once
// The sandbox that a session's commands run in, as the command tool sees it:
// the mode the user chose, whether the machine can confine a command, and a
// confined run that tells what the sandbox stopped. The session owns the
// one implementation (src/sandbox) and hands it down with the tool context.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"

namespace tolvo {

enum class sandboxMode {
  off,        // commands run as they always did: asked, then unconfined
  ask,        // every command asks, then runs confined
  automatic,  // a confined command runs without a question ("auto")
  preview,    // a command's changes are shown before they land
};

// One confined run: the process's own result, what the sandbox stopped it
// from doing, in words for the user and the model ("writing /home/u/x", "a
// connection to 127.0.0.1:8080"), and why the sandbox could not be set up,
// in which case nothing ran.
struct confinedRun {
  platform::processResult process;
  std::vector<std::string> stopped;
  std::string setupError;
};

class commandSandbox {
 public:
  virtual ~commandSandbox() = default;

  virtual sandboxMode mode() const = 0;
  // Whether commands can be confined as the mode promises, so that `auto`
  // may run them without a question; when not, every command asks.
  virtual bool confinesFully() const = 0;
  // Whether anything at all can be enforced here; when not, commands run as
  // with the sandbox off.
  virtual bool confinesAtAll() const = 0;
  // Runs the request (a command line through the interpreter) confined to
  // the working directory it names. The request's output callback sees the
  // output as usual.
  virtual confinedRun runConfined(const platform::processRequest& request) = 0;

  // The preview mode: whether commands can run in a copy-on-write view of
  // `workingDir` here. Empty when they can; otherwise why not, in words for
  // the user (the preview then asks as `ask` does).
  virtual std::string viewRefused(const std::filesystem::path& workingDir) = 0;
  // Where views of `workingDir` are made: private, never inside it.
  virtual std::filesystem::path viewsDir(const std::filesystem::path& workingDir) = 0;
  // Runs the request as runConfined does, with the working directory seen
  // through the view whose changes go to `upper`; returns once every
  // process of the command has ended.
  virtual confinedRun runInView(const platform::processRequest& request, const std::filesystem::path& upper) = 0;
};

}  // namespace tolvo
