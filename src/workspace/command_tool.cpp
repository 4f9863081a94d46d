#include "workspace/command_tool.h"

#include <algorithm>
#include <string>

#include "core/command_sandbox.h"
#include "platform/process.h"
#include "util/paths.h"
#include "util/strings.h"
#include "workspace/output_budget.h"

namespace tolvo {
namespace {

constexpr std::int64_t defaultTimeoutSeconds = 120;
constexpr std::int64_t maxTimeoutSeconds = 600;

// The command's output as the result shows it: line feeds at the very end
// are held back until more output follows, so they drop off at the end.
class commandOutput {
 public:
  void add(std::string_view piece) {
    const std::size_t lastKept = piece.find_last_not_of('\n');
    if (lastKept == std::string_view::npos) {
      heldLineFeeds_ += piece.size();
      return;
    }
    text_.appendRepeated('\n', heldLineFeeds_);
    text_.append(piece.substr(0, lastKept + 1));
    heldLineFeeds_ = piece.size() - (lastKept + 1);
  }

  budgetedText& text() { return text_; }

 private:
  budgetedText text_;
  std::uint64_t heldLineFeeds_ = 0;
};

}  // namespace

std::chrono::seconds commandTimeLimit(const toolArgs& args) {
  const std::int64_t requested = intArg(args, "timeout", defaultTimeoutSeconds);
  if (requested < 1) return std::chrono::seconds(defaultTimeoutSeconds);
  return std::chrono::seconds(std::min(requested, maxTimeoutSeconds));
}

namespace {

// A command line through the interpreter in the working directory, its
// output kept as the result shows it.
platform::processRequest commandRequest(const std::string& command, std::chrono::seconds limit,
                                        const toolContext& context, commandOutput& output) {
  platform::processRequest request = platform::interpreterRequest(command);
  request.workingDir = utf8FromPath(context.workingDir);
  request.timeout = limit;
  request.stop = context.stop.signal();
  request.onOutput = [&output](std::string_view piece) { output.add(piece); };
  return request;
}

// The result of a run: its output and, unless it succeeded, how it ended;
// then what the sandbox stopped, when it stopped anything.
toolResult commandResult(const platform::processResult& result, commandOutput& output, std::chrono::seconds limit,
                         const toolContext& context, const std::vector<std::string>& stopped = {}) {
  budgetedText& text = output.text();
  const std::string stoppedNote = stopped.empty() ? "" : "\n[stopped by the sandbox: " + joined(stopped, "; ") + "]";
  if (result.exitCode == 0) {
    if (stopped.empty()) return toolSuccess(text.size() == 0 ? "(no output)" : text.result());
    text.append(stoppedNote);
    return toolSuccess(text.result());
  }
  if (result.timedOut) text.append("\n[stopped after " + std::to_string(limit.count()) + "s]");
  // A child that a stop ended before the runner could (Ctrl+C reaching it
  // too) is stopped all the same.
  else if (result.stopped || context.stop.requested()) text.append("\n[" + stopWording(context.stop.cause()) + "]");
  else text.append("\n[exit] " + platform::failureDescription(result));
  text.append(stoppedNote);
  return toolFailure(text.result());
}

toolResult runUnconfined(const std::string& command, std::chrono::seconds limit, const toolContext& context) {
  commandOutput output;
  const platform::processResult result = platform::runProcess(commandRequest(command, limit, context, output));
  return commandResult(result, output, limit, context);
}

}  // namespace

toolResult runCommandTool(const toolArgs& args, const toolContext& context) {
  const std::string command(trimSpace(stringArg(args, "command")));
  if (command.empty()) return toolFailure("no command given");
  const std::chrono::seconds limit = commandTimeLimit(args);
  commandSandbox* sandbox = context.sandbox;
  const bool confined = sandbox && sandbox->mode() != sandboxMode::off && sandbox->confinesAtAll();
  approvalQuestion question{.lead = "Run ",
                            .subject = command,
                            .tail = "?",
                            .reference = "the command above",
                            .preview = {},
                            .declines = "command",
                            .scope = approvalScope::action,
                            .kind = approvalKind::command};
  question.sandboxed = confined && sandbox->mode() == sandboxMode::automatic && sandbox->confinesFully();
  if (const approvalVerdict verdict = context.approved(question); !verdict) return declinedResult(question, verdict);
  if (context.undo) context.undo->effectNotUndone("run_command");
  if (!confined) return runUnconfined(command, limit, context);

  commandOutput output;
  const confinedRun run = sandbox->runConfined(commandRequest(command, limit, context, output));
  if (!run.setupError.empty())
    return toolFailure("The sandbox could not be set up, so the command did not run: " + run.setupError);
  toolResult confinedResult = commandResult(run.process, output, limit, context, run.stopped);
  // In auto, what the sandbox stopped may run again outside it, after a yes
  // to that question itself: never while approvals are off, never after a
  // stop.
  if (run.stopped.empty() || sandbox->mode() != sandboxMode::automatic || !context.approve || context.stop.requested())
    return confinedResult;
  const approvalQuestion unconfined{
      .lead = "",
      .subject = command,
      .tail = " was stopped by the sandbox (" + joined(run.stopped, "; ") + "). Run it without the sandbox?",
      .reference = "The command above",
      .preview = {},
      .declines = "command outside the sandbox",
      .scope = approvalScope::action,
      .kind = approvalKind::unconfinedCommand};
  if (!context.approved(unconfined)) return confinedResult;
  toolResult again = runUnconfined(command, limit, context);
  again.text = "The sandbox stopped the command (" + joined(run.stopped, "; ") +
               "); the user let it run again without the sandbox:\n" + again.text;
  return again;
}

}  // namespace tolvo
