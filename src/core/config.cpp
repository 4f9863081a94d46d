#include "core/config.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "build_config.h"
#include "platform/env.h"
#include "platform/files.h"
#include "util/json_reader.h"
#include "util/json_writer.h"
#include "util/paths.h"
#include "util/strings.h"

namespace tolvo {
namespace {

bool hasExactKey(json::DomObject object, std::string_view key) {
  for (auto field : object)
    if (field.key == key) return true;
  return false;
}

// The file a chain of symbolic links at `path` ends in (the path itself
// when it is no link), so that a save replaces the file the links lead to
// and the links stay. A chain that does not end stays at its last link.
std::filesystem::path linkTarget(std::filesystem::path path) {
  namespace fs = std::filesystem;
  for (int links = 0; links < 40; ++links) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error))) return path;
    const fs::path target = fs::read_symlink(path, error);
    if (error) return path;
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

constexpr std::string_view managedKeys[] = {"base_url", "api_key", "model", "effort", "tools", "computer"};

bool isManagedKey(std::string_view name) {
  for (std::string_view key : managedKeys)
    if (json::namesMatch(name, key)) return true;
  return false;
}

// The members of a settings text that none of the six keys is, as written;
// none when the text is not one JSON object.
std::vector<SettingsMember> otherMembers(std::string_view text) {
  std::vector<SettingsMember> others;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return others;
  const auto document = json::scanDocument(text);
  if (!document || document->kind != json::scannedKind::object) return others;
  json::forEachMember(*document, [&](const json::scannedMember& member) {
    std::string name = json::decodeString(member.rawName);
    if (!isManagedKey(name))
      others.push_back({std::move(name), std::string(member.rawName), std::string(member.value.text)});
    return true;
  });
  return others;
}

std::optional<std::string> readSettingsFile() {
  const auto path = configPath();
  if (!path) return std::nullopt;
  std::ifstream file(pathFromUtf8(*path), std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream contents;
  contents << file.rdbuf();
  if (file.bad()) return std::nullopt;
  return contents.str();
}

}  // namespace

std::optional<json::scannedValue> extraSetting(const Config& config, std::string_view name) {
  for (const SettingsMember& member : config.Others) {
    if (!json::namesMatch(member.Name, name)) continue;
    auto scanned = json::scanDocument(member.Value);
    if (scanned) return *scanned;
  }
  return std::nullopt;
}

bool settingIsFalse(const Config& config, std::string_view name) {
  const auto value = extraSetting(config, name);
  return value && value->kind == json::scannedKind::boolean && value->text == "false";
}

std::optional<std::filesystem::path> settingsDir() {
  const std::string home = platform::homeDir();
  if (home.empty()) return std::nullopt;
  return pathFromUtf8(home) / ".tolvo";
}

Config defaultConfig() {
  Config config;
  config.BaseURL = build::defaultBaseURL;
  return config;
}

std::optional<std::string> configPath() {
  const auto dir = settingsDir();
  if (!dir) return std::nullopt;
  return utf8FromPath(*dir / "config.json");
}

std::vector<std::filesystem::path> settingsOutOfReach() {
  const auto dir = settingsDir();
  if (!dir) return {};
  return {*dir, *dir / "config.json"};
}

Config parseConfig(std::string_view text) {
  // A byte-order mark is not JSON; the parser would skip it silently.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return defaultConfig();

  simdjson::dom::parser parser;
  auto document = json::parseDocument(parser, text);
  if (!document) return defaultConfig();
  json::DomObject object;
  if (document->get_object().get(object)) return defaultConfig();

  Config decoded{};  // zero values: what a null leaves behind
  decoded.Tools = decoded.Computer = false;
  const bool clean =
      json::readString(object, "base_url", decoded.BaseURL) && json::readString(object, "api_key", decoded.APIKey) &&
      json::readString(object, "model", decoded.Model) && json::readString(object, "effort", decoded.Effort) &&
      json::readBool(object, "tools", decoded.Tools) && json::readBool(object, "computer", decoded.Computer);
  if (!clean) return defaultConfig();

  decoded.BaseURL = std::string(trimSpace(decoded.BaseURL));
  if (decoded.BaseURL.empty()) decoded.BaseURL = build::defaultBaseURL;
  if (!hasExactKey(object, "tools")) decoded.Tools = true;
  if (!hasExactKey(object, "computer")) decoded.Computer = true;
  decoded.Others = otherMembers(text);
  return decoded;
}

Config loadConfig() {
  const std::optional<std::string> text = readSettingsFile();
  return text ? parseConfig(*text) : defaultConfig();
}

std::string encodeConfig(const Config& config) {
  std::string out = "{\n";
  const auto stringLine = [&](const char* key, const std::string& value) {
    out += "  \"";
    out += key;
    out += "\": ";
    json::appendString(out, value);
    out += ",\n";
  };
  stringLine("base_url", config.BaseURL);
  stringLine("api_key", config.APIKey);
  stringLine("model", config.Model);
  stringLine("effort", config.Effort);
  out += std::string("  \"tools\": ") + (config.Tools ? "true" : "false") + ",\n";
  out += std::string("  \"computer\": ") + (config.Computer ? "true" : "false");
  for (const SettingsMember& member : config.Others) out += ",\n  " + member.RawName + ": " + member.Value;
  out += "\n}\n";
  return out;
}

namespace {

// Writes exactly `complete`, its other members included.
Status writeSettings(const Config& complete) {
  const auto dir = settingsDir();
  if (!dir) return fail(errorKind::io, std::string(settingsCannotBeSaved));
  if (auto made = platform::createPrivateDirectories(*dir); !made) return made;
  // A directory made by hand or by an older version may be open to others.
  if (auto restricted = platform::restrictToOwner(*dir); !restricted) return restricted;
  using std::filesystem::perms;
  return platform::replaceFile(linkTarget(*dir / "config.json"), encodeConfig(complete),
                               perms::owner_read | perms::owner_write);
}

}  // namespace

Status saveConfig(const Config& config) {
  // What the file holds now beside the six keys stays, even a member added
  // by hand while the session ran.
  Config saved = config;
  const std::optional<std::string> current = readSettingsFile();
  saved.Others = current ? otherMembers(*current) : std::vector<SettingsMember>{};
  return writeSettings(saved);
}

settingChange textSetting(std::string key, std::string_view text) {
  std::string value;
  json::appendString(value, text);
  return {std::move(key), std::move(value)};
}

settingChange switchSetting(std::string key, bool on) { return {std::move(key), on ? "true" : "false"}; }

void applySetting(Config& config, const settingChange& change) {
  if (isManagedKey(change.key)) {
    // Read as the file reads it, so that a value means what it would there.
    const Config read = parseConfig("{\"" + toLower(change.key) + "\": " + change.value + "}");
    const std::string key = toLower(change.key);
    if (key == "base_url") config.BaseURL = read.BaseURL;
    else if (key == "api_key") config.APIKey = read.APIKey;
    else if (key == "model") config.Model = read.Model;
    else if (key == "effort") config.Effort = read.Effort;
    else if (key == "tools") config.Tools = read.Tools;
    else config.Computer = read.Computer;
    return;
  }
  for (SettingsMember& member : config.Others) {
    if (!json::namesMatch(member.Name, change.key)) continue;
    member.Value = change.value;
    return;
  }
  std::string rawName;
  json::appendString(rawName, change.key);
  config.Others.push_back({change.key, std::move(rawName), change.value});
}

Status saveSettings(const std::vector<settingChange>& changes) {
  if (!settingsDir()) return fail(errorKind::io, std::string(settingsCannotBeSaved));
  const std::optional<std::string> current = readSettingsFile();
  Config saved = current ? parseConfig(*current) : defaultConfig();
  // Even a file whose six keys are unusable keeps its other members.
  saved.Others = current ? otherMembers(*current) : std::vector<SettingsMember>{};
  for (const settingChange& change : changes) applySetting(saved, change);
  return writeSettings(saved);
}

Status keepSetting(Config& config, const settingChange& change) {
  applySetting(config, change);
  return saveSettings({change});
}

}  // namespace tolvo
