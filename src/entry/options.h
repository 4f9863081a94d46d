#pragma once
// The command line: options in the classic single-dash style (one or two
// dashes, "=" or the next argument for a value), then positional arguments.
// -resume alone is the one option whose value may be left out.
#include <cstddef>
#include <optional>
#include <string>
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

struct parsedCommandLine {
  enum class Outcome { Run, Help, Error };
  Outcome outcome = Outcome::Run;
  commandOptions options;
  std::string errorLine;  // for Error: the line for standard error, no line feed
};

// Parses the arguments after the program name. Parsing stops at the first
// argument that is not an option, at a lone "-", or after "--".
parsedCommandLine parseCommandLine(const std::vector<std::string>& args);

// The usage text, every line ending in a line feed.
std::string usageText();

}  // namespace tolvo
