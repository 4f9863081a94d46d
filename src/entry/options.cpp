#include "entry/options.h"

#include <string_view>

#include "build_config.h"
#include "util/quote.h"

namespace tolvo {
namespace {

constexpr optionSpec optionTable[] = {
    {"p", optionKind::text},          {"prompt", optionKind::text},
    {"model", optionKind::text},      {"key", optionKind::text},
    {"base", optionKind::text},       {"image", optionKind::list},
    {"version", optionKind::toggle},  {"q", optionKind::toggle},
    {"continue", optionKind::toggle}, {"resume", optionKind::optionalText},
    {"sandbox", optionKind::text},
};

const optionSpec* findOption(std::span<const optionSpec> table, std::string_view name) {
  for (const auto& option : table)
    if (option.name == name) return &option;
  return nullptr;
}

// Truth values as the classic parser spells them.
bool parseTruth(std::string_view text, bool& value) {
  for (std::string_view yes : {"1", "t", "T", "TRUE", "true", "True"})
    if (text == yes) return value = true, true;
  for (std::string_view no : {"0", "f", "F", "FALSE", "false", "False"})
    if (text == no) return value = false, true;
  return false;
}

void assignOption(commandOptions& options, std::string_view name, const std::string& value, argumentPart where) {
  if (name == "p" || name == "prompt") options.prompt = value;
  else if (name == "model") options.model = value;
  else if (name == "key") options.key = value, options.keyParts.push_back(where);
  else if (name == "base") options.base = value;
  else if (name == "image") options.images.push_back(value);
  else if (name == "resume") options.resume = value;
  else if (name == "sandbox") options.sandbox = value;
  else if (name == "version") options.version = value == "true";
  else if (name == "q") options.quiet = value == "true";
  else if (name == "continue") options.continueNewest = value == "true";
}

}  // namespace

optionScan scanOptions(const std::vector<std::string>& args, std::span<const optionSpec> table,
                       const optionAssign& assign) {
  optionScan scan;
  const auto error = [&](std::string line) {
    scan.outcome = optionScan::Outcome::Error;
    scan.errorLine = std::move(line);
    return scan;
  };

  std::size_t i = 0;
  while (i < args.size()) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    std::size_t dashes = 1;
    if (arg[1] == '-') {
      if (arg.size() == 2) {  // "--" ends the options and is consumed
        ++i;
        break;
      }
      dashes = 2;
    }
    std::string_view name = std::string_view(arg).substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') return error("bad flag syntax: " + arg);
    ++i;

    std::string value;
    bool hasValue = false;
    argumentPart valuePart{i - 1, 0};
    if (const auto eq = name.find('='); eq != std::string_view::npos) {
      value = std::string(name.substr(eq + 1));
      name = name.substr(0, eq);
      hasValue = true;
      valuePart.from = dashes + eq + 1;
    }

    const optionSpec* option = findOption(table, name);
    if (!option) {
      if (name == "help" || name == "h") {
        scan.outcome = optionScan::Outcome::Help;
        return scan;
      }
      return error("flag provided but not defined: -" + std::string(name));
    }
    if (option->kind == optionKind::toggle) {
      bool on = true;
      if (hasValue && !parseTruth(value, on))
        return error("invalid boolean value " + quote(value) + " for -" + std::string(name) + ": parse error");
      assign(name, on ? "true" : "false", valuePart);
      continue;
    }
    if (option->kind == optionKind::optionalText) {
      if (!hasValue && i < args.size() && !args[i].starts_with("-")) valuePart = {i, 0}, value = args[i++];
      assign(name, value, valuePart);
      continue;
    }
    if (!hasValue) {
      if (i >= args.size()) return error("flag needs an argument: -" + std::string(name));
      valuePart = {i, 0};
      value = args[i++];
    }
    assign(name, value, valuePart);
  }
  scan.positional = i;
  return scan;
}

parsedCommandLine parseCommandLine(const std::vector<std::string>& args) {
  parsedCommandLine parsed;
  commandOptions& options = parsed.options;
  const optionScan scan =
      scanOptions(args, optionTable, [&options](std::string_view name, const std::string& value, argumentPart where) {
        assignOption(options, name, value, where);
      });
  parsed.outcome = scan.outcome;
  parsed.errorLine = scan.errorLine;
  if (scan.outcome != optionScan::Outcome::Run) return parsed;
  options.positional.assign(args.begin() + static_cast<std::ptrdiff_t>(scan.positional), args.end());
  return parsed;
}

std::string usageText() {
  std::string text = "tolvo ";
  text += build::version;
  text +=
      " — Tolvo's terminal agent\n"
      "\n"
      "Usage:\n"
      "  tolvo               open the interactive agent\n"
      "  tolvo setup         connect a Tolvo account\n"
      "  tolvo models        list the models your key can use\n"
      "  tolvo -p \"prompt\"   send one prompt and print the reply\n"
      "\n"
      "Flags:\n"
      "  -p, --prompt TEXT   one-shot prompt\n"
      "      --model ID      model to use for this run\n"
      "      --key KEY       API key for this run\n"
      "      --base URL      Tolvo base URL for this run\n"
      "      --image PATH    attach an image (PNG, JPEG, WebP, GIF; repeatable)\n"
      "  -q, --quiet         no header, usage or footer\n"
      "      --version       print the version\n"
      "      --continue      resume this directory's newest session\n"
      "      --resume [ID]   pick one of this directory's sessions, or resume ID\n"
      "\n"
      "TOLVO_API_KEY or tolvo setup is the safe way to give the key: other users of\n"
      "this machine may see a command line, --key included, before it is read.\n"
      "\n"
      "Scripts and CI:\n"
      "  tolvo exec PROMPT   run one task without a terminal (tolvo exec -help)\n";
  return text;
}

}  // namespace tolvo
