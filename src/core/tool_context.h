#pragma once
// What a tool works with, handed over by the turn loop with every call: the
// user's yes or no, the stop check, the overlay, the desktop, the turn's
// state and the working directory. Tools reach none of these any other way,
// so tests give them scripted answers, a recording overlay and a directory
// of their own. The approval policy lives here too, so every tool asks alike.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/change_preview.h"
#include "core/command_sandbox.h"
#include "core/desktop.h"
#include "core/hud_port.h"
#include "core/stop.h"
#include "core/tool_result.h"
#include "core/turn_state.h"
#include "core/undo_port.h"

namespace tolvo {

// How long the user's answer holds.
enum class approvalScope {
  action,  // this action only: every action asks
  turn,    // the rest of the turn: asked at most once, a no holds as a yes
           // does, the overlay shows the wait, and a stop always refuses
};

// What a question is about, so that an answer or a rule that holds beyond
// one question knows what it holds for.
enum class approvalKind {
  command,            // a command line; the subject is the line
  unconfinedCommand,  // a command line the sandbox stopped, run again outside it
  fileChange,         // a write or an edit
  toolCall,           // a call of another program's tool; the subject names it and its arguments
  desktop,            // control of the mouse and keyboard
};

// A yes/no question about one subject: what will be acted on, exactly as it
// will be used (a command, a path, the next desktop action). It reads lead,
// subject, tail; when the subject is shown whole above the question instead,
// `reference` stands in for it ("Run the command above?"). A preview, when
// there is one, is shown above the question. `declines` names what a no
// refuses, for the model: "write", "command", "computer control".
struct approvalQuestion {
  std::string lead;
  std::string subject;
  std::string tail;
  std::string reference;
  std::optional<changePreview> preview;
  std::string declines;
  approvalScope scope = approvalScope::action;
  // What a command changed, when the question applies it; shown after the
  // preview.
  std::optional<changeListing> listing = {};
  // A warning shown just above the question, when the action has a
  // consequence the question itself does not tell (a write that cannot be
  // undone).
  std::string note = {};
  approvalKind kind = approvalKind::command;
  // The command runs confined in the sandbox's auto mode: nothing is asked,
  // and only a rule that denies it refuses it.
  bool sandboxed = false;
  // The command runs in a view of the project: what it changes there is
  // asked about once it has run.
  bool changesAsked = false;

  // The question in one piece: "Run ls?".
  std::string text() const { return lead + subject + tail; }
};

// What came of a question: whether the action may go ahead and, for a no,
// what the model is told beside the refusal.
struct approvalVerdict {
  bool granted = false;
  // A no in the user's own words (what they typed instead of yes or no);
  // empty when they gave none.
  std::string reason = {};
  // The settings rule that refused without asking; empty when asked.
  std::string refusingRule = {};
  // Nobody answered: the input ended, as it does when the session ends
  // while the question is open.
  bool unanswered = false;

  // A plain yes or no, as a scripted answer gives it.
  approvalVerdict(bool yes = false) : granted(yes) {}
  explicit operator bool() const { return granted; }
};

// Decides on the question (the user's answer, or a rule) and says whether
// the action may go ahead.
using approvalPrompt = std::function<approvalVerdict(const approvalQuestion& question)>;

struct toolContext {
  // When set, writes, commands and desktop control ask before they act. Tools
  // ask through approved(); they read the flag only to skip work that serves
  // the question alone.
  bool approve = false;
  approvalPrompt ask;
  const stopCheck& stop;
  hudPort& hud;
  desktopBackend& desktop;
  turnState& turn;
  // Where the file tools are confined and commands run.
  std::filesystem::path workingDir;
  // Keeps what writes replace, for /undo; none when nothing is kept.
  undoPort* undo = nullptr;
  // Shows how a long action is getting on in one status line, which each
  // call replaces and the result's line ends; unset: shown nowhere. The
  // text may come from outside the program: the line applies the display
  // rule.
  std::function<void(const std::string& text)> progress = {};
  // The sandbox commands run in; none: commands run as with the sandbox
  // off.
  commandSandbox* sandbox = nullptr;

  // Whether the tool may act on what the question names: yes at once while
  // approvals are off, otherwise the decision within its scope.
  approvalVerdict approved(const approvalQuestion& question) const;
};

// What the model is told of a call whose question the session ended
// without an answer (also for one whose process ended while it was open).
inline constexpr std::string_view unansweredText = "not answered: the session ended, so it did not run";

// The failed result for a question the user said no to, for the model:
// "The user declined this write. Ask before trying again." for one action,
// "The user declined computer control for this turn. Stop and ask them ..."
// for the turn; the user's reason follows, when they gave one. A rule's
// refusal names the rule.
toolResult declinedResult(const approvalQuestion& question, const approvalVerdict& verdict = {});

}  // namespace tolvo
