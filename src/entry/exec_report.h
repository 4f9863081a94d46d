#pragma once
// What a run without a terminal tells whoever started it, step by step: as
// JSON events on standard output (exec_events.h) or as progress lines on
// standard error (exec_progress.h). Every call comes from the run's task.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "context/compaction_rules.h"
#include "core/message.h"
#include "core/tool_context.h"
#include "core/tool_result.h"
#include "core/usage.h"
#include "entry/unattended_answers.h"

namespace tolvo {

// The run as it begins.
struct execStart {
  std::string session;  // the kept session's id; empty when none is kept
  std::string model;
  std::string workingDir;
  std::vector<std::string> tools;  // the names offered to the model
  std::string sandbox;             // the mode commands run in
  bool allowEdits = false;
  int turnRequests = 0;  // the requests the run may make
};

// How a run ended.
enum class execStatus { done, turnLimit, stopped, failed };

// "done", "turn_limit", "stopped", "failed".
std::string_view execStatusName(execStatus status);

// The run as it ends.
struct execEnd {
  execStatus status = execStatus::failed;
  std::string reply;  // the model's last reply; empty when it gave none
  int requests = 0;   // chat requests sent, summaries of compaction included
  std::int64_t tokensIn = 0;
  std::int64_t tokensOut = 0;
  int exitCode = 1;
  std::string session;  // the kept session's id, for -resume; empty when none
};

class execReport {
 public:
  virtual ~execReport() = default;
  virtual void started(const execStart& start) = 0;
  // Something the user must know before the run's work: what the sandbox
  // cannot enforce on this machine, settings it could not use.
  virtual void noticed(std::string_view text) = 0;
  // A piece of the reply to request `request` (from 1) as it arrives.
  virtual void replyPiece(int request, std::string_view text) = 0;
  // The whole reply to request `request`, as the conversation keeps it.
  virtual void replied(int request, const Message& assistant) = 0;
  virtual void toolCalled(const ToolCall& call) = 0;
  // How the question a tool would have asked was answered.
  virtual void decided(const ToolCall& call, const approvalQuestion& question, const unattendedAnswer& answer) = 0;
  virtual void toolAnswered(const ToolCall& call, const toolResult& result) = 0;
  virtual void condensed(const compactionRecord& record) = 0;
  // The tokens request `request` (from 1) cost, as the service reported.
  virtual void used(int request, const Usage& usage) = 0;
  // An error the run cannot get past.
  virtual void failed(std::string_view message) = 0;
  virtual void finished(const execEnd& end) = 0;
};

}  // namespace tolvo
