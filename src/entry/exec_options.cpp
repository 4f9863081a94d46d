#include "entry/exec_options.h"

#include <string_view>

#include "util/quote.h"

namespace tolvo {
namespace {

constexpr optionSpec execOptionTable[] = {
    {"json", optionKind::toggle},  {"stream", optionKind::toggle}, {"allow-edits", optionKind::toggle},
    {"sandbox", optionKind::text}, {"model", optionKind::text},    {"key", optionKind::text},
    {"base", optionKind::text},    {"image", optionKind::list},    {"cd", optionKind::text},
};

void assignExecOption(execOptions& options, std::string_view name, const std::string& value, argumentPart where) {
  if (name == "json") options.json = value == "true";
  else if (name == "stream") options.stream = value == "true";
  else if (name == "allow-edits") options.allowEdits = value == "true";
  else if (name == "sandbox") options.sandbox = value;
  else if (name == "model") options.model = value;
  else if (name == "key") options.key = value, options.keyParts.push_back(where);
  else if (name == "base") options.base = value;
  else if (name == "image") options.images.push_back(value);
  else if (name == "cd") options.workingDir = value;
}

}  // namespace

parsedExecLine parseExecLine(const std::vector<std::string>& args) {
  parsedExecLine parsed;
  execOptions& options = parsed.options;
  const auto error = [&](std::string line) {
    parsed.outcome = parsedExecLine::Outcome::Error;
    parsed.errorLine = std::move(line);
    return parsed;
  };
  const optionScan scan = scanOptions(args, execOptionTable,
                                      [&options](std::string_view name, const std::string& value, argumentPart where) {
                                        assignExecOption(options, name, value, where);
                                      });
  parsed.outcome = scan.outcome;
  parsed.errorLine = scan.errorLine;
  if (scan.outcome != optionScan::Outcome::Run) return parsed;
  const std::size_t left = args.size() - scan.positional;
  if (left > 1)
    return error("exec takes one prompt, and options before it: " + quote(args[scan.positional + 1]) +
                 " follows the prompt");
  // A lone "-" stops the options and asks for standard input.
  if (left == 1 && args[scan.positional] != "-") options.prompt = args[scan.positional];
  if (options.stream && !options.json) return error("-stream needs -json");
  return parsed;
}

std::string execUsageText() {
  return "Usage: tolvo exec [flags] PROMPT\n"
         "\n"
         "Runs one task without a terminal and ends: for scripts and CI. The prompt\n"
         "comes from the argument, or from standard input when it is - or left out.\n"
         "Nobody is asked anything: commands run when an \"allow\" rule or the sandbox\n"
         "lets them, writes and edits only with --allow-edits, computer tools never.\n"
         "\n"
         "Flags:\n"
         "      --json          one JSON event per line on standard output\n"
         "      --stream        with --json: the reply's pieces as they arrive\n"
         "      --allow-edits   let the model write and edit files\n"
         "      --sandbox MODE  run commands confined: off, ask, auto or preview\n"
         "      --model ID      model to use for this run\n"
         "      --key KEY       API key for this run\n"
         "      --base URL      Tolvo base URL for this run\n"
         "      --image PATH    attach an image (PNG, JPEG, WebP, GIF; repeatable)\n"
         "      --cd DIR        work in DIR instead of the current directory\n"
         "\n"
         "Exit status: 0 done, 1 failed, 2 command-line error, 3 turn limit reached,\n"
         "130 stopped by Ctrl+C (SIGINT), 143 stopped by SIGTERM.\n";
}

}  // namespace tolvo
