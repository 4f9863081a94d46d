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

}  // namespace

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

std::string configPath() {
  const auto dir = settingsDir();
  if (!dir) return ".tolvo.json";
  return utf8FromPath(*dir / "config.json");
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
  return decoded;
}

Config loadConfig() {
  std::ifstream file(pathFromUtf8(configPath()), std::ios::binary);
  if (!file) return defaultConfig();
  std::ostringstream contents;
  contents << file.rdbuf();
  if (file.bad()) return defaultConfig();
  return parseConfig(contents.str());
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
  out += std::string("  \"computer\": ") + (config.Computer ? "true" : "false") + "\n";
  out += "}\n";
  return out;
}

Status saveConfig(const Config& config) {
  const auto path = pathFromUtf8(configPath());
  if (const auto dir = settingsDir()) {
    if (auto made = platform::createPrivateDirectories(*dir); !made) return made;
    // A directory made by hand or by an older version may be open to others.
    if (auto restricted = platform::restrictToOwner(*dir); !restricted) return restricted;
  }
  using std::filesystem::perms;
  return platform::replaceFile(linkTarget(path), encodeConfig(config), perms::owner_read | perms::owner_write);
}

}  // namespace tolvo
