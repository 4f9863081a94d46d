#pragma once
// The events of `tolvo exec --json`: one JSON object per line, written and
// flushed as it happens. Every string is valid JSON whatever the model or a
// tool wrote (escape sequences are data, invalid UTF-8 becomes U+FFFD). The
// schema, versioned by execEventsVersion, is docs/exec-events.schema.json,
// described in docs/exec-events.md.
#include "entry/exec_report.h"
#include "terminal/output_sink.h"

namespace tolvo {

// Raised when a member changes meaning or goes; new members and new event
// types leave it as it is.
inline constexpr int execEventsVersion = 1;

class execEvents final : public execReport {
 public:
  explicit execEvents(outputSink& out) : out_(out) {}

  void started(const execStart& start) override;
  void noticed(std::string_view text) override;
  void replyPiece(int request, std::string_view text) override;
  void replied(int request, const Message& assistant) override;
  void toolCalled(const ToolCall& call) override;
  void decided(const ToolCall& call, const approvalQuestion& question, const unattendedAnswer& answer) override;
  void toolAnswered(const ToolCall& call, const toolResult& result) override;
  void condensed(const compactionRecord& record) override;
  void used(int request, const Usage& usage) override;
  void failed(std::string_view message) override;
  void finished(const execEnd& end) override;

 private:
  outputSink& out_;
};

}  // namespace tolvo
