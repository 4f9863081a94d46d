#pragma once
// What a tool works with, handed over by the turn loop with every call: the
// user's yes or no, the stop check, the overlay, the desktop, the turn's
// state and the working directory. Tools reach none of these any other way, so tests give
// them scripted answers, a recording overlay and a directory of their own.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/change_preview.h"
#include "core/desktop.h"
#include "core/hud_port.h"
#include "core/stop.h"
#include "core/turn_state.h"

namespace tolvo {

// A yes/no question about one subject: what will be acted on, exactly as it
// will be used (a command, a path, the next desktop action). It reads lead,
// subject, tail; when the subject is shown whole above the question instead,
// `reference` stands in for it ("Run the command above?"). A preview, when
// there is one, is shown above the question.
struct approvalQuestion {
  std::string lead;
  std::string subject;
  std::string tail;
  std::string reference;
  std::optional<changePreview> preview;

  // The question in one piece: "Run ls?".
  std::string text() const { return lead + subject + tail; }
};

// Shows the question and says whether the user answered yes.
using approvalPrompt = std::function<bool(const approvalQuestion& question)>;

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
