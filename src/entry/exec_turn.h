#pragma once
// The one turn of a run without a terminal: the session's turn loop with
// the questions answered by the run's policy, and every step reported.
#include <cstdint>
#include <string>

#include "entry/exec_report.h"
#include "entry/unattended_answers.h"
#include "session/agent_session.h"
#include "session/turn_loop.h"

namespace tolvo {

struct execTurnSettings {
  bool stream = false;  // report the reply's pieces as they arrive
  unattendedPolicy policy;
  int requestLimit = 1;
};

struct execTurnOutcome {
  turnEnding ending = turnEnding::failed;
  std::string reply;  // the text of the last reply
  int requests = 0;   // chat requests sent, summaries included
  std::int64_t tokensIn = 0;
  std::int64_t tokensOut = 0;
};

// Runs the turn on the session's conversation, whose last message is the
// user's. Computer tools are refused without running; every other tool runs
// as in the interactive session, its questions answered by `settings`.
execTurnOutcome runExecTurn(agentSession& session, execReport& report, const execTurnSettings& settings);

}  // namespace tolvo
