#pragma once
// The user's settings and the JSON file in the home directory that keeps them.
#include <filesystem>
#include <optional>
#include <string>

#include "util/result.h"

namespace tolvo {

struct Config {
  std::string BaseURL;
  std::string APIKey;  // never printed
  std::string Model;
  std::string Effort;
  bool Tools = true;
  bool Computer = true;
};

// The built-in settings: the default endpoint, nothing else set, both
// switches on.
Config defaultConfig();

// <home>/.tolvo, where the settings and what else the program keeps for the
// user live; nothing when the home directory is not known.
std::optional<std::filesystem::path> settingsDir();

// <home>/.tolvo/config.json, or ".tolvo.json" in the working directory when
// the home directory is not known.
std::string configPath();

// The settings in the file at configPath(). Never fails: a missing,
// unreadable or malformed file (or any value of the wrong kind) gives the
// defaults.
Config loadConfig();

// The settings as a JSON text; see saveConfig for the layout.
Config parseConfig(std::string_view text);
std::string encodeConfig(const Config& config);

// Writes the settings to configPath(): the six keys in a fixed order, two
// spaces of indentation, a line feed at the end, readable by the owner only.
// The file is replaced whole, so a failed save leaves the previous one; when
// it is a symbolic link, the file the link leads to is replaced and the link
// stays. The settings directory under the home directory is made (or made
// again) accessible to the owner only.
Status saveConfig(const Config& config);

}  // namespace tolvo
