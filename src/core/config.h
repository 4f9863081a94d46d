#pragma once
// The user's settings and the JSON file in the home directory that keeps them.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json_scan.h"
#include "util/result.h"

namespace tolvo {

// A member of the settings file beside the six keys (a setting a later
// feature keeps there, or one added by hand), exactly as it was written.
struct SettingsMember {
  std::string Name;     // decoded
  std::string RawName;  // as written, quotes and escapes included
  std::string Value;    // the value's JSON text as written
};

struct Config {
  std::string BaseURL;
  std::string APIKey;  // never printed
  std::string Model;
  std::string Effort;
  bool Tools = true;
  bool Computer = true;
  // The file's other members, in their order.
  std::vector<SettingsMember> Others = {};
};

// The value of the other member named `name` (in any letter case, as every
// key is read), scanned; it points into `config`, which must outlive it.
// Nothing when the file had no such member. Read it with the decoders of
// util/json_scan.h.
std::optional<json::scannedValue> extraSetting(const Config& config, std::string_view name);

// Whether the other member `name` is the boolean false: a switch that is on
// unless the settings turn it off.
bool settingIsFalse(const Config& config, std::string_view name);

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

// The settings as a JSON text; see saveConfig for the layout. Encoding
// writes the six keys, then the other members as they were read.
Config parseConfig(std::string_view text);
std::string encodeConfig(const Config& config);

// Writes the settings to configPath(): the six keys in a fixed order, two
// spaces of indentation, then every other member the file holds now, exactly
// as written and in its order (none when the file is missing or is not a
// JSON object); a line feed at the end, readable by the owner only. The file
// is replaced whole, so a failed save leaves the previous one; when it is a
// symbolic link, the file the link leads to is replaced and the link stays.
// The settings directory under the home directory is made (or made again)
// accessible to the owner only.
Status saveConfig(const Config& config);

// Sets the other member `name` (every one of that name, in any letter case;
// a new one at the end when there is none) to the JSON text `value`, in
// `config` and in the settings file, which is saved as saveConfig saves it.
// Fails as saveConfig does; `config` holds the value either way.
Status saveSetting(Config& config, std::string_view name, const std::string& value);

}  // namespace tolvo
