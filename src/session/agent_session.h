#pragma once
// The composition root: one object per run of the program that owns every
// live part (the settings, the conversation, the turn state, the overlay,
// the console reader, the desktop and the services a turn uses) and hands
// them down. Nothing below it keeps a part of its own.
#include <filesystem>
#include <memory>
#include <optional>

#include "approval/approval_gate.h"
#include "console/console_asker.h"
#include "console/console_input.h"
#include "context/context_window.h"
#include "core/config.h"
#include "core/conversation_log.h"
#include "core/stop.h"
#include "core/turn_state.h"
#include "desktop/desktop_choice.h"
#include "hud/hud.h"
#include "mcp/server_pool.h"
#include "sandbox/session_sandbox.h"
#include "session/project_context.h"
#include "session/session_keeper.h"
#include "session/turn_loop.h"

namespace tolvo {

class agentSession {
 public:
  // Starts from the merged settings; the conversation starts empty. What the
  // session says of its own accord (the transcript's failures, the MCP
  // servers' notices) goes to `notices`.
  explicit agentSession(Config config, outputSink& notices = standardOutput());
  ~agentSession();
  agentSession(const agentSession&) = delete;
  agentSession& operator=(const agentSession&) = delete;

  // The live settings: commands and setup change them in place.
  Config& config() { return config_; }
  conversationLog& conversation() { return conversation_; }
  // The stop signal, the per-turn approval and the pending images.
  turnState& turn() { return turn_; }
  hudPort& hud() { return hud_; }
  const stopCheck& stop() const { return stop_; }
  // Standard input with the session's stop check.
  const consoleInput& console() const { return console_; }

  // The desktop the computer tools drive: chosen on first use and kept, so
  // it is probed once per session, and again after reprobeDesktop.
  const desktopChoice& desktop();
  // For a change of the computer-use switch.
  void reprobeDesktop();

  // What is known of the model's context window, across turns.
  contextWindow& window() { return window_; }

  // The service, the tool catalogue and the allowance as a turn uses them.
  turnServices& services();

  // One turn on the conversation with the session's parts; writes, commands
  // and desktop control ask first.
  void takeTurn();
  // The undo store of the session, ready for the next turn's writes; none
  // while nothing is kept.
  undoPort* undoForNextTurn();

  // The transcript and the undo copies of the session; it watches the
  // conversation from the start.
  sessionKeeper& keeper() { return keeper_; }
  // The MCP servers of the settings; startMcpServers starts them in the
  // background, once.
  mcp::serverPool& mcpServers() { return *mcpServers_; }
  void startMcpServers();
  // Prints what the servers did in the background, one dim line each, to
  // the session's notices.
  void printMcpNotices();

  // The sandbox the session's commands run in, from the settings (and the
  // command line's --sandbox); until it is started, commands run as with
  // the sandbox off.
  void startSandbox(sandbox::sandboxSettings settings);
  sandbox::sessionSandbox* sandbox() { return sandbox_.get(); }
  // The mode from now on, for /sandbox (the sandbox starts with the
  // defaults when it had not).
  void switchSandbox(sandboxMode mode);
  // What the user is told about the sandbox at the start: the settings that
  // could not be used, and what this machine cannot enforce in a confined
  // mode. Empty when there is nothing to tell.
  std::vector<std::string> sandboxNotices();

  // Where the session runs; empty when it could not be read.
  const std::filesystem::path& workingDir() const { return workingDir_; }

  // Decides every question of the session's tools: the settings' rules, the
  // answers that hold for the session, then the asker.
  approvalGate& gate() { return gate_; }
  // Who answers the questions the gate leaves open: the user at the console
  // unless another asker is given (a run with nobody to ask). It must
  // outlive the session's turns.
  void answerQuestionsWith(approvalAsker& asker) { asker_ = &asker; }

  // What the model is told of the place, gathered at the first call and
  // kept for the session.
  const projectContext& placeContext();

 private:
  Config config_;
  outputSink& notices_;
  sessionKeeper keeper_;  // before the conversation it watches, so it outlives it
  conversationLog conversation_;
  turnState turn_;
  hudOverlay hud_;
  stopCheck stop_{turn_};
  std::unique_ptr<lineReader> reader_;
  consoleInput console_;
  consoleAsker consoleAsker_{console_};
  approvalAsker* asker_ = &consoleAsker_;
  std::optional<desktopChoice> desktop_;
  std::unique_ptr<turnServices> services_;
  std::filesystem::path workingDir_;
  contextWindow window_;
  approvalGate gate_;
  std::optional<projectContext> placeContext_;
  std::unique_ptr<sandbox::sessionSandbox> sandbox_;
  // Last: stopped first, while everything its calls may use still exists.
  std::unique_ptr<mcp::serverPool> mcpServers_;
  bool mcpStarted_ = false;
};

}  // namespace tolvo
