#pragma once
// The command line: options in the classic single-dash style (one or two
// dashes, "=" or the next argument for a value), then positional arguments.
// -resume alone is the one option whose value may be left out.
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolvo {

// Where a value stands among the arguments: the argument's index and the
// byte it starts at ("-key=K" starts after the "=").
struct argumentPart {
  std::size_t index = 0;
  std::size_t from = 0;
  bool operator==(const argumentPart&) const = default;
};

struct commandOptions {
  std::string prompt;  // -p / -prompt: the last one given wins
  std::string model;
  std::string key;
  std::string base;
  std::vector<std::string> images;  // -image, repeatable, in order
  bool version = false;
  bool quiet = false;
  // -continue: take up this directory's newest session.
  bool continueNewest = false;
  // -resume: none when not given; empty to choose from a list, or an id.
  std::optional<std::string> resume;
  // -sandbox MODE: the sandbox mode for this run; none: the settings'.
  std::optional<std::string> sandbox;
  std::vector<std::string> positional;
  // Every -key value given, for taking it out of the visible command line.
  std::vector<argumentPart> keyParts;
};

// An option of a table. optionalText is a text that may be left out: the
// next argument is its value only when it does not look like an option.
enum class optionKind { text, list, toggle, optionalText };
struct optionSpec {
  std::string_view name;
  optionKind kind;
};

// What scanning a command line by a table found; `positional` is where the
// positional arguments begin.
struct optionScan {
  enum class Outcome { Run, Help, Error };
  Outcome outcome = Outcome::Run;
  std::string errorLine;  // for Error: the line for standard error, no line feed
  std::size_t positional = 0;
};

// Takes one option's value (a switch's as "true" or "false") and where it
// stands among the arguments.
using optionAssign = std::function<void(std::string_view name, const std::string& value, argumentPart where)>;

// Scans `args` by `table` in the classic single-dash style, handing every
// value to `assign` in command-line order. Scanning stops at the first
// argument that is not an option, at a lone "-", or after "--"; -h and
// -help, unless the table has them, ask for help.
optionScan scanOptions(const std::vector<std::string>& args, std::span<const optionSpec> table,
                       const optionAssign& assign);

// A command line parsed by a table: what to do, and the options found.
template <class Options>
struct parsedLine {
  using Outcome = optionScan::Outcome;
  Outcome outcome = Outcome::Run;
  Options options;
  std::string errorLine;  // for Error: the line for standard error, no line feed
};

using parsedCommandLine = parsedLine<commandOptions>;

// Parses the arguments after the program name. Parsing stops at the first
// argument that is not an option, at a lone "-", or after "--".
parsedCommandLine parseCommandLine(const std::vector<std::string>& args);

// The usage text, every line ending in a line feed.
std::string usageText();

}  // namespace tolvo
