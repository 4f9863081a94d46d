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

// <home>/.tolvo/config.json; nothing when the home directory is not known,
// and then no settings are read or saved: never a file of the working
// directory, which a project chooses.
std::optional<std::string> configPath();

// The places the tools never read or write, however a path leads to them,
// when the home is known: the settings folder, with all it keeps (the
// settings, kept conversations, undo copies, history), and the settings
// file, which may be a link to a file elsewhere.
std::vector<std::filesystem::path> settingsOutOfReach();

// The settings in the file at configPath(). Never fails: a missing,
// unreadable or malformed file (or any value of the wrong kind), or no home
// directory, gives the defaults.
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
// accessible to the owner only. Without a home directory it fails with
// settingsCannotBeSaved.
Status saveConfig(const Config& config);

// Why nothing is saved without a home directory.
inline constexpr std::string_view settingsCannotBeSaved =
    "the home directory is not known, so settings cannot be saved";

// One member of the settings file that a command changes: its key and its
// value as JSON text (one of the six keys, or any other member).
struct settingChange {
  std::string key;
  std::string value;
};
settingChange textSetting(std::string key, std::string_view text);
settingChange switchSetting(std::string key, bool on);

// Sets the member in `config`, as reading a file holding it would: one of
// the six keys becomes its field, any other member replaces the one of that
// name in Others (in any letter case) or joins them.
void applySetting(Config& config, const settingChange& change);

// The one way a command saves what it changed: the changes are laid over
// the file's own values and the file is written (as saveConfig writes), so
// that what came for this run only, from the environment or the command
// line, is never stored. A missing or unreadable file counts as the
// defaults.
Status saveSettings(const std::vector<settingChange>& changes);

// applySetting on the running settings, then saveSettings of that one
// change: what a command that changes one setting calls.
Status keepSetting(Config& config, const settingChange& change);

}  // namespace tolvo
