#include "mcp/server_settings.h"

#include <cmath>

#include "util/json_scan.h"

namespace tolvo::mcp {
namespace {

constexpr std::size_t maxTextBytes = 64 * 1024;
constexpr std::size_t maxListLength = 256;

using json::scannedKind;
using json::scannedValue;

// Decodes the name first, so a member name written with escapes matches as well.
bool nameIs(const json::scannedMember& member, std::string_view name) {
  return json::decodeString(member.rawName) == name;
}

// A string value, or a fault naming the member.
// The limit counts the text itself, not its quotes or escapes.
bool readText(const scannedValue& value, std::string_view what, std::string& out, std::string& fault) {
  if (value.kind != scannedKind::string) {
    fault = "\"" + std::string(what) + "\" is not a string";
    return false;
  }
  std::string text = json::decodeString(value.text);
  if (text.size() > maxTextBytes) {
    fault = "\"" + std::string(what) + "\" is longer than " + std::to_string(maxTextBytes) + " bytes";
    return false;
  }
  out = std::move(text);
  return true;
}

void readArgs(const scannedValue& value, serverSettings& server) {
  if (value.kind != scannedKind::array) {
    server.fault = "\"args\" is not a list of strings";
    return;
  }
  json::forEachElement(value, [&](const scannedValue& element) {
    // Elements after the first 256 are dropped without a fault, whereas an element that is not a
    // string sets one.
    if (server.args.size() >= maxListLength) return false;
    std::string arg;
    if (!readText(element, "args", arg, server.fault)) return false;
    server.args.push_back(std::move(arg));
    return true;
  });
}

// An object of strings ("env", "headers"); numbers and booleans are taken
// as written, as users write PORT: 8080.
void readPairs(const scannedValue& value, std::string_view what, std::vector<std::pair<std::string, std::string>>& out,
               std::string& fault) {
  if (value.kind != scannedKind::object) {
    fault = "\"" + std::string(what) + "\" is not an object";
    return;
  }
  json::forEachMember(value, [&](const json::scannedMember& member) {
    // The same quiet limit as for the arguments: pairs after the first 256 are left out.
    if (out.size() >= maxListLength) return false;
    std::string text;
    if (member.value.kind == scannedKind::number || member.value.kind == scannedKind::boolean)
      text = std::string(member.value.text);
    else if (!readText(member.value, what, text, fault)) return false;
    out.emplace_back(json::decodeString(member.rawName), std::move(text));
    return true;
  });
}

// Unknown members are ignored. "trust" counts only as the boolean true; the string "true" leaves
// the server untrusted.
serverSettings readServer(std::string name, const scannedValue& entry) {
  serverSettings server;
  server.name = std::move(name);
  if (entry.kind != scannedKind::object) {
    server.fault = "the entry is not an object";
    return server;
  }
  json::forEachMember(entry, [&](const json::scannedMember& member) {
    const scannedValue& value = member.value;
    if (nameIs(member, "command")) readText(value, "command", server.command, server.fault);
    else if (nameIs(member, "args")) readArgs(value, server);
    else if (nameIs(member, "env")) readPairs(value, "env", server.env, server.fault);
    else if (nameIs(member, "url")) readText(value, "url", server.url, server.fault);
    else if (nameIs(member, "headers")) readPairs(value, "headers", server.headers, server.fault);
    else if (nameIs(member, "trust")) server.trust = value.kind == scannedKind::boolean && value.text == "true";
    else if (nameIs(member, "timeout")) {
      // Anything but a number becomes -1 and so falls outside the range. The negated test also
      // refuses NaN, which fails every comparison. 0.5 is refused, while 1500.4 is rounded to
      // 1500.
      const double millis = value.kind == scannedKind::number ? json::decodeNumber(value.text) : -1;
      if (!(millis >= 1 && millis <= maxCallTimeout.count()))
        server.fault =
            "\"timeout\" is not a number of milliseconds from 1 to " + std::to_string(maxCallTimeout.count());
      else server.callTimeout = std::chrono::milliseconds(std::llround(millis));
    }
    return server.fault.empty();
  });
  // An empty string counts as not given. An earlier fault is kept, as it is the more exact reason.
  if (server.fault.empty() && server.command.empty() && server.url.empty())
    server.fault = "neither \"command\" nor \"url\" is given";
  return server;
}

}  // namespace

// A missing "mcpServers", or one that is not an object, gives an empty list.
std::vector<serverSettings> configuredServers(const Config& config) {
  std::vector<serverSettings> servers;
  const auto member = extraSetting(config, "mcpServers");
  if (!member || member->kind != scannedKind::object) return servers;
  json::forEachMember(*member, [&](const json::scannedMember& entry) {
    if (servers.size() >= maxServers) return false;
    std::string name = json::decodeString(entry.rawName);
    // Returning true skips only this entry and goes on to the next, unlike the maxServers check,
    // which ends the scan.
    if (name.size() > maxTextBytes) return true;
    servers.push_back(readServer(std::move(name), entry.value));
    return true;
  });
  return servers;
}

}  // namespace tolvo::mcp
