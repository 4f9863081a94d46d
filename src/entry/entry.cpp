#include "entry/entry.h"

#include <optional>

#include "api/service_requests.h"
#include "build_config.h"
#include "commands/setup.h"
#include "core/config.h"
#include "entry/command_line_images.h"
#include "entry/exec_run.h"
#include "entry/interactive.h"
#include "entry/one_shot.h"
#include "entry/options.h"
#include "platform/env.h"
#include "sandbox/sandbox_mode.h"
#include "sandbox/session_sandbox.h"
#include "session/agent_session.h"
#include "terminal/console.h"
#include "terminal/palette.h"
#include "terminal/visible_text.h"
#include "util/paths.h"
#include "util/quote.h"
#include "util/strings.h"

namespace tolvo {
namespace {

using namespace std::chrono_literals;

constexpr int exitOK = 0;
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

}  // namespace

Config mergeSettings(const commandOptions& options) {
  Config config = loadConfig();
  const auto apply = [](std::string& field, const std::string& value) {
    if (!value.empty()) field = value;
  };
  apply(config.BaseURL, options.base);
  apply(config.APIKey, options.key);
  apply(config.Model, options.model);
  apply(config.APIKey, platform::getEnv("TOLVO_API_KEY"));
  apply(config.BaseURL, platform::getEnv("TOLVO_BASE_URL"));
  apply(config.Model, platform::getEnv("TOLVO_MODEL"));
  return config;
}

namespace {

// -resume [ID] over -continue; neither: a new session.
sessionStart sessionStartOf(const commandOptions& options) {
  using kind = sessionStart::kind;
  if (options.resume) return {options.resume->empty() ? kind::choose : kind::named, *options.resume};
  if (options.continueNewest) return {kind::newest, ""};
  return {};
}

// `tolvo models`: the ids the key may use, one per line, in the service's
// order, or the error on standard error.
int listModels(const Config& config) {
  const auto listed = fetchModels(cancelContext().withTimeout(15s), config);
  if (!listed) {
    writeErr(visibleLine(listed.error().message) + "\n");
    return exitFailure;
  }
  // Shown by the line rule even to a pipe: whatever reads it may be a
  // terminal in the end.
  std::string out;
  for (const std::string& id : *listed) out += visibleLine(id) + "\n";
  writeOut(out);
  return exitOK;
}

int runSubcommand(const std::string& name, agentSession& session) {
  const std::string command = toLower(name);
  if (command == "setup") {
    runSetup(session.config(), session.console());
    return exitOK;
  }
  if (command == "models") {
    return listModels(session.config());
  }
  if (command == "help") {
    writeOut(usageText());
    return exitOK;
  }
  writeErr("unknown command " + quote(name) + "\n\n");
  writeOut(usageText());
  return exitUsage;
}

// First start without a key: greet, then set up when someone can answer.
// Returns the exit status when the program must end here.
std::optional<int> firstRun(agentSession& session) {
  Config& config = session.config();
  writeOut("\n" + limeText("⏺ ") + boldText(whiteText("Tolvo Code")) + grayText(" · terminal agent") + "\n\n");
  if (!isTTY(stdStream::In)) {
    writeErr("No API key. Run `tolvo setup` or set TOLVO_API_KEY.\n");
    return exitFailure;
  }
  writeOut(grayText("No API key yet — two quick answers.") + "\n");
  runSetup(config, session.console());
  if (config.APIKey.empty()) return exitOK;
  return std::nullopt;
}

}  // namespace

int runMain(const std::vector<std::string>& args, const argumentHider& hide) {
  enableANSI();

  const parsedCommandLine parsed = parseCommandLine(args);
  // Other users of the machine read a command line for as long as the
  // process runs; the key is kept in the settings from here on.
  if (hide)
    for (const argumentPart& part : parsed.options.keyParts) hide(part.index, part.from);
  switch (parsed.outcome) {
    case parsedCommandLine::Outcome::Help: writeOut(usageText()); return exitOK;
    case parsedCommandLine::Outcome::Error:
      writeErr(parsed.errorLine + "\n");
      writeOut(usageText());
      return exitUsage;
    case parsedCommandLine::Outcome::Run: break;
  }
  const commandOptions& options = parsed.options;
  if (options.version) {
    writeOut(std::string("tolvo ") + build::version + "\n");
    return exitOK;
  }
  if (options.sandbox) {
    if (const auto mode = parseSandboxMode(*options.sandbox); !mode) {
      writeErr("--sandbox: " + visibleLine(mode.error().message) + "\n");
      writeOut(usageText());
      return exitUsage;
    }
  }

  // A run without a terminal builds its own session, in its own directory.
  if (!options.positional.empty() && toLower(options.positional.front()) == "exec") {
    const std::size_t first = args.size() - options.positional.size() + 1;
    return runExec({options.positional.begin() + 1, options.positional.end()}, options,
                   [&hide, first](std::size_t index, std::size_t from) {
                     if (hide) hide(first + index, from);
                   });
  }

  // Every live part of this run is built here, once, and handed down.
  agentSession session(mergeSettings(options));
  // Read once; from here on only the settings hold it.
  platform::eraseEnv("TOLVO_API_KEY");
  if (!options.positional.empty()) return runSubcommand(options.positional.front(), session);

  if (session.config().APIKey.empty()) {
    if (const auto status = firstRun(session)) return *status;
  }

  if (!options.images.empty()) {
    if (auto attached = attachCommandLineImages(options.images, session.turn()); !attached) {
      writeErr(visibleLine(attached.error().message) + "\n");
      return exitFailure;
    }
  }

  auto sandboxSettings =
      sandbox::readSandboxSettings(session.config(), options.sandbox, pathFromUtf8(platform::homeDir()));
  if (!sandboxSettings) {
    writeErr(visibleLine(sandboxSettings.error().message) + "\n");
    return exitUsage;
  }
  session.startSandbox(std::move(*sandboxSettings));

  if (!options.prompt.empty()) return oneShot(options.prompt, options.quiet, session);
  interactive(session, sessionStartOf(options));
  return exitOK;
}

}  // namespace tolvo
