#include "entry/exec_run.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "api/models.h"
#include "entry/command_line_images.h"
#include "entry/entry.h"
#include "entry/exec_events.h"
#include "entry/exec_options.h"
#include "entry/exec_progress.h"
#include "entry/exec_turn.h"
#include "platform/env.h"
#include "platform/interrupt.h"
#include "sandbox/sandbox_mode.h"
#include "sandbox/session_sandbox.h"
#include "session/agent_session.h"
#include "session/session_start.h"
#include "session/system_prompt.h"
#include "terminal/console.h"
#include "terminal/palette.h"
#include "terminal/printer.h"
#include "terminal/visible_text.h"
#include "util/json_value.h"
#include "util/paths.h"
#include "util/quote.h"

namespace tolvo {
namespace {

using namespace std::chrono_literals;

// The longest prompt read from standard input.
constexpr std::size_t longestPipedPrompt = std::size_t{1} << 20;
// The longest wait for the MCP servers to start before the first request.
constexpr auto mcpStartLimit = 30s;

int usageError(const std::string& line) {
  writeErr(line + "\n" + "Run `tolvo exec -help` for its flags.\n");
  return execExitUsage;
}

// The settings of the run: the options before "exec", then its own.
Config execSettings(const execOptions& options, commandOptions global) {
  const auto over = [](std::string& field, const std::string& value) {
    if (!value.empty()) field = value;
  };
  over(global.model, options.model);
  over(global.key, options.key);
  over(global.base, options.base);
  return mergeSettings(global);
}

// The prompt from standard input, without the line end that ends it; never
// waits for a person at a terminal.
Result<std::string> pipedPrompt(agentSession& session) {
  if (isTTY(stdStream::In))
    return fail("no prompt: give it as an argument, or pipe it to standard input (a terminal is never read)");
  const consoleInput& console = session.console();
  std::string prompt;
  for (;;) {
    // Taken as it comes, never a line at a time: one endless line must not
    // fill the memory before the limit sees it.
    lineResult read = console.reader.readBytes(console.stop, longestPipedPrompt + 1 - prompt.size());
    prompt += read.line;
    if (prompt.size() > longestPipedPrompt) return fail("the prompt on standard input is longer than 1 MiB");
    if (!read.err) continue;
    if (read.err->kind != errorKind::endOfInput) return *read.err;
    break;
  }
  if (prompt.ends_with('\n')) prompt.pop_back();
  if (prompt.ends_with('\r')) prompt.pop_back();
  return prompt;
}

std::vector<std::string> toolNames(const std::vector<json::Value>& tools) {
  std::vector<std::string> names;
  for (const json::Value& tool : tools)
    for (const auto& [key, value] : tool.members())
      if (key == "function")
        for (const auto& [field, name] : value.members())
          if (field == "name") names.push_back(name.asString());
  return names;
}

execStatus statusOf(turnEnding ending) {
  switch (ending) {
    case turnEnding::answered: return execStatus::done;
    case turnEnding::requestLimit: return execStatus::turnLimit;
    case turnEnding::stopped: return execStatus::stopped;
    case turnEnding::failed: return execStatus::failed;
  }
  return execStatus::failed;
}

int exitCodeOf(execStatus status, bool terminated) {
  switch (status) {
    case execStatus::done: return execExitDone;
    case execStatus::turnLimit: return execExitTurnLimit;
    case execStatus::stopped: return terminated ? execExitTerminated : execExitInterrupted;
    case execStatus::failed: return execExitFailed;
  }
  return execExitFailed;
}

// The reply on standard output as the model wrote it, ending in a line
// feed; rendered as in the session when standard output is a terminal.
void writeReply(const std::string& reply) {
  if (isTTY(stdStream::Out)) {
    const std::unique_ptr<printer> shown = newPrinter();
    shown->token(reply);
    shown->endReply();
    return;
  }
  writeOut(reply.ends_with('\n') ? reply : reply + "\n");
}

// The id `tolvo -resume` takes the run up by; empty when no transcript is
// kept (no home directory, or "transcripts": false).
std::string resumableId(agentSession& session) {
  return transcriptsWanted(session.config()) ? session.keeper().id() : "";
}

// A run that ends before its turn: the error, then the end.
int endEarly(execReport& report, execStatus status, const std::string& message, int exitCode) {
  if (!message.empty()) report.failed(message);
  execEnd end;
  end.status = status;
  end.exitCode = exitCode;
  report.finished(end);
  return exitCode;
}

// The task itself, once the prompt is known: the agent set up as the
// interactive session sets it up, its one turn, and the reply.
int runTask(agentSession& session, const execOptions& options, const std::string& prompt, execReport& report,
            const std::atomic<bool>& terminated) {
  Config& live = session.config();
  const modelChoice choice = resolveModel(live, session.stop().signal());
  session.window().know(live, choice.contextWindow);
  session.startMcpServers();
  // Nobody can ask again later: the first request offers every server's tools.
  session.mcpServers().awaitStarts(session.stop().signal(), mcpStartLimit);
  session.conversation().replace({makeMessage("system", systemPrompt())});
  beginKeeping(session, {});

  execTurnSettings settings{.stream = options.stream,
                            .policy = {.allowEdits = options.allowEdits},
                            .requestLimit = configuredTurnRequests(live).value_or(execTurnRequests)};
  report.started({.session = resumableId(session),
                  .model = live.Model,
                  .workingDir = utf8FromPath(session.workingDir()),
                  .tools = toolNames(session.services().toolsFor(live)),
                  .sandbox = std::string(sandboxModeName(session.sandbox()->mode())),
                  .allowEdits = options.allowEdits,
                  .turnRequests = settings.requestLimit});
  session.conversation().append(makeMessage("user", prompt, session.turn().takePendingImages()));
  const execTurnOutcome outcome = runExecTurn(session, report, settings);

  const execStatus status = statusOf(outcome.ending);
  const int exitCode = exitCodeOf(status, terminated);
  if (!options.json && status == execStatus::done) writeReply(outcome.reply);
  report.finished({.status = status,
                   .reply = outcome.reply,
                   .requests = outcome.requests,
                   .tokensIn = outcome.tokensIn,
                   .tokensOut = outcome.tokensOut,
                   .exitCode = exitCode,
                   .session = resumableId(session)});
  return exitCode;
}

}  // namespace

int runExec(const std::vector<std::string>& args, const commandOptions& global, const argumentHider& hide) {
  const parsedExecLine parsed = parseExecLine(args);
  // As for the program's own options: the key stays in the settings alone.
  if (hide)
    for (const argumentPart& part : parsed.options.keyParts) hide(part.index, part.from);
  switch (parsed.outcome) {
    case parsedExecLine::Outcome::Help: writeOut(execUsageText()); return execExitDone;
    case parsedExecLine::Outcome::Error: return usageError(parsed.errorLine);
    case parsedExecLine::Outcome::Run: break;
  }
  const execOptions& options = parsed.options;
  // The run's own --sandbox over one given before "exec".
  const std::optional<std::string> sandboxOption =
      options.sandbox.empty() ? global.sandbox : std::optional(options.sandbox);
  if (sandboxOption)
    if (const auto mode = parseSandboxMode(*sandboxOption); !mode)
      return usageError("--sandbox: " + visibleLine(mode.error().message));
  if (!options.workingDir.empty()) {
    std::error_code failed;
    std::filesystem::current_path(pathFromUtf8(options.workingDir), failed);
    if (failed) return usageError("cannot work in " + quote(options.workingDir) + ": " + failed.message());
  }
  // The progress on standard error is styled only where a person sees it.
  setColourEnabled(decideColour(platform::getEnv("NO_COLOR"), isTTY(stdStream::Err)));

  Config config = execSettings(options, global);
  // Nobody can watch the desktop: its tools are not offered.
  config.Computer = false;
  agentSession session(std::move(config), standardError());
  platform::eraseEnv("TOLVO_API_KEY");

  execEvents events(standardOutput());
  execProgress progress(standardError());
  execReport& report = options.json ? static_cast<execReport&>(events) : progress;

  // A stop from outside ends the run in order, whenever it comes.
  const cancelContext whole;
  std::atomic<bool> terminated{false};
  const platform::terminationGuard endRequests([&whole, &terminated](platform::endRequest request) {
    if (request == platform::endRequest::terminate) terminated = true;
    whole.cancel(stopCause::interrupt);
  });
  session.turn().stopWithin(whole);

  auto sandboxSettings =
      sandbox::readSandboxSettings(session.config(), sandboxOption, pathFromUtf8(platform::homeDir()));
  if (!sandboxSettings) return usageError(visibleLine(sandboxSettings.error().message));
  session.startSandbox(std::move(*sandboxSettings));
  for (const std::string& notice : session.sandboxNotices()) report.noticed(notice);
  // A rule that cannot be used would otherwise decline its commands unsaid.
  for (const std::string& ignored : session.gate().rules().ignored)
    report.noticed("a rule of the settings is not used: " + ignored);

  if (session.config().APIKey.empty())
    return endEarly(report, execStatus::failed, "No API key. Run `tolvo setup` or set TOLVO_API_KEY.", execExitFailed);
  std::string prompt;
  if (options.prompt) {
    prompt = *options.prompt;
  } else {
    auto piped = pipedPrompt(session);
    if (!piped) {
      switch (piped.error().kind) {
        case errorKind::stopped:
          return endEarly(report, execStatus::stopped, "", exitCodeOf(execStatus::stopped, terminated));
        case errorKind::io: return endEarly(report, execStatus::failed, piped.error().message, execExitFailed);
        default: return usageError(piped.error().message);
      }
    }
    prompt = std::move(*piped);
  }
  if (prompt.find_first_not_of(" \t\r\n") == std::string::npos) return usageError("the prompt is empty");

  std::vector<std::string> images = global.images;
  images.insert(images.end(), options.images.begin(), options.images.end());
  if (!images.empty()) {
    if (auto attached = attachCommandLineImages(images, session.turn()); !attached)
      return endEarly(report, execStatus::failed, attached.error().message, execExitFailed);
  }
  return runTask(session, options, prompt, report, terminated);
}

}  // namespace tolvo
