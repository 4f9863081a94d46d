/*
 * Takes a command line from the model, picks one of three routes for it and words the outcome.
 * runCommandTool settles the route before asking: a view of the project whose changes are asked
 * about afterwards, a run inside the sandbox, or a direct run. The last two build their process
 * with commandRequest, which streams output into a commandOutput owned by the caller, and word the
 * end through commandResult. The approval check comes before a process starts on whichever route,
 * and a sandboxed run that was blocked can lead to a second question and a second run.
 */
#include "workspace/command_tool.h"

#include <algorithm>
#include <string>

#include "core/command_sandbox.h"
#include "platform/process.h"
#include "util/paths.h"
#include "util/strings.h"
#include "workspace/output_budget.h"
#include "workspace/previewed_command.h"

namespace tolvo {
namespace {

// Also stands in for a requested limit below 1, not just for a missing one.
constexpr std::int64_t defaultTimeoutSeconds = 120;
constexpr std::int64_t maxTimeoutSeconds = 600;

}  // namespace

platform::processRequest commandRequest(const std::string& command, std::chrono::seconds limit,
                                        const toolContext& context, commandOutput& output) {
  platform::processRequest request = platform::interpreterRequest(command);
  request.workingDir = utf8FromPath(context.workingDir);
  request.timeout = limit;
  request.stop = context.stop.signal();
  // The callback holds a reference, so `output` must outlive the request and the run that uses it.
  request.onOutput = [&output](std::string_view piece) { output.add(piece); };
  return request;
}

// Notes are appended to `text` itself, so it is meant for one call per run. Exit code 0 is tested
// first: a command that finished well counts as a success even if a stop was requested meanwhile.
// After that a timeout takes precedence over a stop, and a plain exit reason comes last.
toolResult commandResult(budgetedText& text, const platform::processResult& result, std::chrono::seconds limit,
                         const toolContext& context) {
  if (result.exitCode == 0) return toolSuccess(text.size() == 0 ? "(no output)" : text.result());
  if (result.timedOut) text.append("\n[stopped after " + std::to_string(limit.count()) + "s]");
  // A child that a stop ended before the runner could (Ctrl+C reaching it
  // too) is stopped all the same.
  else if (result.stopped || context.stop.requested()) text.append("\n[" + stopWording(context.stop.cause()) + "]");
  else text.append("\n[exit] " + platform::failureDescription(result));
  return toolFailure(text.result());
}

std::chrono::seconds commandTimeLimit(const toolArgs& args) {
  const std::int64_t requested = intArg(args, "timeout", defaultTimeoutSeconds);
  // Zero and negative values go to the default instead of being raised to 1: a timeout of 0 gives
  // 120 seconds, while 900 is cut to 600 below.
  if (requested < 1) return std::chrono::seconds(defaultTimeoutSeconds);
  return std::chrono::seconds(std::min(requested, maxTimeoutSeconds));
}

namespace {

// Asks nothing itself; both callers get their yes first.
toolResult runUnconfined(const std::string& command, std::chrono::seconds limit, const toolContext& context) {
  commandOutput output;
  platform::processRequest request = commandRequest(command, limit, context, output);
  return commandResult(output.text(), platform::runProcess(request), limit, context);
}

// A confined run: its result with what the sandbox stopped and, in auto,
// the question whether to run it again outside the sandbox, which only a
// yes to that question itself allows: never while approvals are off, never
// after a stop.
toolResult runConfined(commandSandbox& sandbox, const std::string& command, std::chrono::seconds limit,
                       const toolContext& context) {
  commandOutput output;
  const confinedRun run = sandbox.runConfined(commandRequest(command, limit, context, output));
  // Tested before the process result is looked at, since after a setup error there was no run to
  // describe.
  if (!run.setupError.empty()) return sandboxSetupFailure(run.setupError);
  toolResult confined = confinedResult(output.text(), run, limit, context);
  if (run.stopped.empty()) return confined;
  // Each of these conditions leaves the confined result as the answer, with its note of what was
  // stopped already in the text.
  if (sandbox.mode() != sandboxMode::automatic || !context.approve || context.stop.requested()) return confined;
  const std::string what = joinStrings(run.stopped, "; ");
  // The lead is empty because the command opens the sentence: "make was stopped by the sandbox
  // (writing /home/u/x). Run it without the sandbox?"
  const approvalQuestion unconfined{.lead = "",
                                    .subject = command,
                                    .tail = " was stopped by the sandbox (" + what + "). Run it without the sandbox?",
                                    .reference = "The command above",
                                    .preview = {},
                                    .declines = "command outside the sandbox",
                                    .scope = approvalScope::action,
                                    .kind = approvalKind::unconfinedCommand};
  if (!context.approved(unconfined)) return confined;
  // The command starts over from its beginning with a new output buffer and the full time limit.
  // The first run's output is not carried into the result.
  toolResult again = runUnconfined(command, limit, context);
  // Only the text is replaced, so success or failure is that of the second run.
  again.text =
      "The sandbox stopped the command (" + what + "); the user let it run again without the sandbox:\n" + again.text;
  return again;
}

// The view of the project the sandbox runs previewed commands in.
commandView viewOf(commandSandbox& sandbox, const toolContext& context) {
  // The returned callback refers to `sandbox`, which must therefore outlive the view. Without an
  // undo port the kept files go to a sibling of the views directory: views in /a/b/views give
  // /a/b/kept.
  const std::filesystem::path views = sandbox.viewsDir(context.workingDir);
  return {[&sandbox](platform::processRequest& request, const sandbox::overlayDirs& dirs) {
            return sandbox.runInView(request, dirs.upper);
          },
          views, context.undo ? context.undo->keptAsideDir() : views.parent_path() / "kept"};
}

}  // namespace

std::string stoppedNote(const std::vector<std::string>& stopped) {
  return "\n[stopped by the sandbox: " + joinStrings(stopped, "; ") + "]";
}

toolResult sandboxSetupFailure(const std::string& why) {
  return toolFailure("The sandbox could not be set up, so the command did not run: " + why);
}

toolResult confinedResult(budgetedText& text, const confinedRun& run, std::chrono::seconds limit,
                          const toolContext& context) {
  toolResult result = commandResult(text, run.process, limit, context);
  if (run.stopped.empty()) return result;
  // The placeholder would contradict the note that follows it. The result's success or failure
  // stays as commandResult set it, so a command that exits with 0 despite a blocked step is still
  // a success.
  if (result.text == "(no output)") result.text.clear();
  result.text += stoppedNote(run.stopped);
  return result;
}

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
  // In preview the command itself runs without a question, in a view of the
  // project; its changes are asked about. Where no view can be made it asks
  // as ask does.
  const bool previewed = confined && sandbox->mode() == sandboxMode::preview && sandbox->confinesFully() &&
                         sandbox->viewRefused(context.workingDir).empty();
  // The route is fixed by now, so the question can describe it. A sandbox that confines only in
  // part does not set `sandboxed`.
  question.changesAsked = previewed;
  question.sandboxed = previewed || (confined && sandbox->mode() == sandboxMode::automatic && sandbox->confinesFully());
  // The preview route passes through here too, with changesAsked set, and a refusal ends the call
  // before anything runs.
  if (const approvalVerdict verdict = context.approved(question); !verdict) return declinedResult(question, verdict);
  if (previewed) return runPreviewedCommand(command, limit, context, viewOf(*sandbox, context));
  // Reported before the command starts, so it stands even if the run then fails. The preview route
  // has already returned and is not reported here.
  if (context.undo) context.undo->effectNotUndone("run_command");
  // Preview mode without a usable view arrives here as well. As its mode is not automatic,
  // runConfined will not offer a second run outside the sandbox.
  if (confined) return runConfined(*sandbox, command, limit, context);
  return runUnconfined(command, limit, context);
}

}  // namespace tolvo
