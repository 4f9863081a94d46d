#include "entry/options.h"

#include <string_view>

#include "build_config.h"
#include "util/quote.h"

namespace tolvo {
namespace {

// Optional: a text that may be left out; the next argument is its value
// only when it does not look like an option.
enum class Kind { Text, List, Switch, Optional };

struct optionSpec {
  std::string_view name;
  Kind kind;
};

constexpr optionSpec optionTable[] = {
    {"p", Kind::Text},          {"prompt", Kind::Text},     {"model", Kind::Text},     {"key", Kind::Text},
    {"base", Kind::Text},       {"image", Kind::List},      {"version", Kind::Switch}, {"q", Kind::Switch},
    {"continue", Kind::Switch}, {"resume", Kind::Optional}, {"sandbox", Kind::Text},
};

const optionSpec* findOption(std::string_view name) {
  for (const auto& option : optionTable)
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

void assign(commandOptions& options, std::string_view name, const std::string& value) {
  if (name == "p" || name == "prompt") options.prompt = value;
  else if (name == "model") options.model = value;
  else if (name == "key") options.key = value;
  else if (name == "base") options.base = value;
  else if (name == "image") options.images.push_back(value);
  else if (name == "resume") options.resume = value;
  else if (name == "sandbox") options.sandbox = value;
}

void assignSwitch(commandOptions& options, std::string_view name, bool value) {
  if (name == "version") options.version = value;
  else if (name == "q") options.quiet = value;
  else if (name == "continue") options.continueNewest = value;
}

}  // namespace

parsedCommandLine parseCommandLine(const std::vector<std::string>& args) {
  parsedCommandLine parsed;
  commandOptions& options = parsed.options;
  const auto error = [&](std::string line) {
    parsed.outcome = parsedCommandLine::Outcome::Error;
    parsed.errorLine = std::move(line);
    return parsed;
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

    const optionSpec* option = findOption(name);
    if (!option) {
      if (name == "help" || name == "h") {
        parsed.outcome = parsedCommandLine::Outcome::Help;
        return parsed;
      }
      return error("flag provided but not defined: -" + std::string(name));
    }
    if (option->kind == Kind::Switch) {
      bool on = true;
      if (hasValue && !parseTruth(value, on))
        return error("invalid boolean value " + quote(value) + " for -" + std::string(name) + ": parse error");
      assignSwitch(options, name, on);
      continue;
    }
    if (option->kind == Kind::Optional) {
      if (!hasValue && i < args.size() && !args[i].starts_with("-")) value = args[i++];
      assign(options, name, value);
      continue;
    }
    if (!hasValue) {
      if (i >= args.size()) return error("flag needs an argument: -" + std::string(name));
      valuePart = {i, 0};
      value = args[i++];
    }
    if (name == "key") options.keyParts.push_back(valuePart);
    assign(options, name, value);
  }
  options.positional.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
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
      "this machine may see a command line, --key included, before it is read.\n";
  return text;
}

}  // namespace tolvo
