#pragma once
// What a tool works with, handed over by the turn loop with every call: the
// user's yes or no, the stop check, the overlay, the desktop, the turn's
// state and the working directory. Tools reach none of these any other way, so tests give
// them scripted answers, a recording overlay and a directory of their own.
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/desktop.h"
#include "core/hud_port.h"
#include "core/stop.h"
#include "core/turn_state.h"

namespace tolvo {

// Shows the question and says whether the user answered yes.
using approvalPrompt = std::function<bool(std::string_view question)>;

struct toolContext {
  // When set, writes, commands and desktop control ask before they act.
  bool approve = false;
  approvalPrompt ask;
  const stopCheck& stop;
  hudPort& hud;
  desktopBackend& desktop;
  turnState& turn;
  // Where the file tools are confined and commands run.
  std::filesystem::path workingDir;
};

}  // namespace tolvo
