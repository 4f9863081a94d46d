#include "entry/exec_turn.h"

#include <optional>
#include <utility>

#include "desktop/missing_desktop.h"
#include "terminal/output_sink.h"

namespace tolvo {
namespace {

constexpr std::string_view computerToolPrefix = "computer_";

// The session's services with every request and tool call reported, and
// the questions of a call answered by the policy.
class reportedServices final : public turnServices {
 public:
  reportedServices(turnServices& inner, execReport& report, approvalGate& gate, const unattendedPolicy& policy,
                   execTurnOutcome& tally)
      : inner_(inner), report_(report), gate_(gate), asker_(policy), tally_(tally) {}

  chatReply streamReply(const cancelContext& context, const Config& config, const std::vector<Message>& conversation,
                        const std::vector<json::Value>& tools, replySink& sink) override {
    ++tally_.requests;
    chatReply reply = inner_.streamReply(context, config, conversation, tools, sink);
    if (reply.usage) {
      tally_.tokensIn += reply.usage->PromptTokens;
      tally_.tokensOut += reply.usage->CompletionTokens;
      report_.used(tally_.requests, *reply.usage);
    }
    return reply;
  }

  std::vector<json::Value> toolsFor(const Config& config) override { return inner_.toolsFor(config); }

  toolResult runTool(const Config& config, const ToolCall& call, const toolContext& context) override {
    report_.toolCalled(call);
    current_ = &call;
    declined_.reset();
    toolResult result = call.Function.Name.starts_with(computerToolPrefix) ? refuseComputer(call)
                                                                           : inner_.runTool(config, call, context);
    // The tool says the user declined; the model is told that nobody could.
    if (declined_ && result.text == declinedResult(declined_->first, declined_->second).text)
      result = unattendedRefusal(declined_->first);
    current_ = nullptr;
    report_.toolAnswered(call, result);
    return result;
  }

  // No footer is shown: the allowance is not asked for.
  std::optional<usageResponse> allowance(const Config&) override { return std::nullopt; }

  // The decision on a question of the call under way.
  approvalVerdict answer(const approvalQuestion& question) {
    const approvalVerdict verdict = asker_.decide(gate_, question);
    if (current_) report_.decided(*current_, question, asker_.last());
    // Only nobody's no is worded anew; a rule's refusal says so itself.
    if (!verdict.granted && verdict.refusingRule.empty()) declined_.emplace(question, verdict);
    return verdict;
  }

 private:
  // Nobody can watch the desktop: computer tools never run.
  toolResult refuseComputer(const ToolCall& call) {
    approvalQuestion question;
    question.subject = call.Function.Name;
    question.declines = "computer control";
    question.scope = approvalScope::turn;
    question.kind = approvalKind::desktop;
    answer(question);
    return unattendedRefusal(question);
  }

  turnServices& inner_;
  execReport& report_;
  approvalGate& gate_;
  unattendedAsker asker_;
  execTurnOutcome& tally_;
  const ToolCall* current_ = nullptr;
  std::optional<std::pair<approvalQuestion, approvalVerdict>> declined_;
};

class reportedSteps final : public turnObserver {
 public:
  reportedSteps(execReport& report, execTurnOutcome& tally) : report_(report), tally_(tally) {}

  void replied(const Message& assistant) override {
    tally_.reply = assistant.Content;
    report_.replied(tally_.requests, assistant);
  }
  void failed(const Error& error) override { report_.failed(error.message); }

 private:
  execReport& report_;
  execTurnOutcome& tally_;
};

// The reply's pieces, reported as they arrive when asked for.
class reportedPieces final : public replySink {
 public:
  reportedPieces(execReport& report, const execTurnOutcome& tally, bool stream)
      : report_(report), tally_(tally), stream_(stream) {}

  void beginReply() override {}
  void token(std::string_view text) override {
    if (stream_) report_.replyPiece(tally_.requests, text);
  }
  void endReply() override {}

 private:
  execReport& report_;
  const execTurnOutcome& tally_;
  bool stream_;
};

}  // namespace

execTurnOutcome runExecTurn(agentSession& session, execReport& report, const execTurnSettings& settings) {
  execTurnOutcome outcome;
  reportedServices services(session.services(), report, session.gate(), settings.policy, outcome);
  reportedSteps steps(report, outcome);
  reportedPieces pieces(report, outcome, settings.stream);
  // The turn's own lines are for a terminal; the report says it all.
  discardingSink lines;
  missingDesktop noDesktop("computer tools are not available in a run without a terminal");
  turnParts parts{services,
                  pieces,
                  lines,
                  session.turn(),
                  session.hud(),
                  noDesktop,
                  [&services](const approvalQuestion& question) { return services.answer(question); },
                  session.workingDir(),
                  session.undoForNextTurn(),
                  &session.window()};
  parts.projectContext = session.placeContext().text;
  parts.requestLimit = settings.requestLimit;
  parts.observer = &steps;
  parts.sandbox = session.sandbox();
  session.window().watchCompactions([&report](const compactionRecord& record) { report.condensed(record); });
  outcome.ending = runTurn(session.config(), session.conversation(), true, parts);
  session.window().watchCompactions({});
  return outcome;
}

}  // namespace tolvo
