#pragma once
// The command line of `tolvo exec`: its options, then one prompt (or "-",
// or none, for a prompt on standard input).
#include <optional>
#include <string>
#include <vector>

#include "entry/options.h"

namespace tolvo {

struct execOptions {
  bool json = false;        // events as JSON lines on standard output
  bool stream = false;      // with json: the reply's pieces as they arrive
  bool allowEdits = false;  // writes and edits go ahead without a question
  std::string sandbox;      // --sandbox as given; empty: the settings' mode
  std::string model;
  std::string key;
  std::string base;
  std::vector<std::string> images;  // --image, repeatable, in order
  std::string workingDir;           // --cd; empty: where the program started
  // The prompt given as an argument; none for "-" or no argument, when it
  // comes from standard input.
  std::optional<std::string> prompt;
  // Every --key value given, for taking it out of the visible command line.
  std::vector<argumentPart> keyParts;
};

using parsedExecLine = parsedLine<execOptions>;

// Parses the arguments after "exec", in the program's option syntax. More
// than one argument after the options is an error: options come before the
// prompt, and a prompt of several words is quoted.
parsedExecLine parseExecLine(const std::vector<std::string>& args);

// `tolvo exec --help`, every line ending in a line feed.
std::string execUsageText();

}  // namespace tolvo
