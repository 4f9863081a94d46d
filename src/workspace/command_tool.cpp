#include "workspace/command_tool.h"

#include <algorithm>
#include <string>

#include "platform/process.h"
#include "util/paths.h"
#include "util/strings.h"
#include "workspace/output_budget.h"

namespace tolvo {
namespace {

constexpr std::int64_t defaultTimeoutSeconds = 120;
constexpr std::int64_t maxTimeoutSeconds = 600;

}  // namespace

platform::processRequest commandRequest(const std::string& command, std::chrono::seconds limit,
                                        const toolContext& context, commandOutput& output) {
  platform::processRequest request = platform::interpreterRequest(command);
  request.workingDir = utf8FromPath(context.workingDir);
  request.timeout = limit;
  request.stop = context.stop.signal();
  request.onOutput = [&output](std::string_view piece) { output.add(piece); };
  return request;
}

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
  if (requested < 1) return std::chrono::seconds(defaultTimeoutSeconds);
  return std::chrono::seconds(std::min(requested, maxTimeoutSeconds));
}

toolResult runCommandTool(const toolArgs& args, const toolContext& context) {
  const std::string command(trimSpace(stringArg(args, "command")));
  if (command.empty()) return toolFailure("no command given");
  const std::chrono::seconds limit = commandTimeLimit(args);
  const approvalQuestion question{.lead = "Run ",
                                  .subject = command,
                                  .tail = "?",
                                  .reference = "the command above",
                                  .preview = {},
                                  .declines = "command",
                                  .scope = approvalScope::action,
                                  .kind = approvalKind::command};
  if (const approvalVerdict verdict = context.approved(question); !verdict) return declinedResult(question, verdict);
  if (context.undo) context.undo->effectNotUndone("run_command");

  commandOutput output;
  platform::processRequest request = commandRequest(command, limit, context, output);
  return commandResult(output.text(), platform::runProcess(request), limit, context);
}

}  // namespace tolvo
