#pragma once
// What `tolvo exec` without --json says on standard error while it works:
// one dim line per tool call, one for a failed tool, compactions, errors,
// and how the run ended. Everything from outside passes the display rule.
#include "entry/exec_report.h"
#include "terminal/output_sink.h"

namespace tolvo {

class execProgress final : public execReport {
 public:
  explicit execProgress(outputSink& out) : out_(out) {}

  void started(const execStart& start) override;
  void noticed(std::string_view text) override;
  void replyPiece(int, std::string_view) override {}
  void replied(int, const Message&) override {}
  void toolCalled(const ToolCall& call) override;
  // A declined question shows in the tool's failed result.
  void decided(const ToolCall&, const approvalQuestion&, const unattendedAnswer&) override {}
  void toolAnswered(const ToolCall& call, const toolResult& result) override;
  void condensed(const compactionRecord& record) override;
  void used(int, const Usage&) override {}
  void failed(std::string_view message) override;
  void finished(const execEnd& end) override;

 private:
  outputSink& out_;
};

}  // namespace tolvo
