#include "core/extra_tools_setting.h"

#include <fstream>
#include <iterator>

#include "util/json_reader.h"
#include "util/paths.h"

namespace tolvo {

bool extraToolsOn(const Config&) {
  // Config keeps the six keys alone, so the member is read from the file
  // itself; a file that cannot be read or parsed leaves the tools on.
  std::ifstream file(pathFromUtf8(configPath()), std::ios::binary);
  if (!file) return true;
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  simdjson::dom::parser parser;
  const auto document = json::parseDocument(parser, text);
  json::DomObject object;
  if (!document || document->get_object().get(object)) return true;
  const auto member = json::findMember(object, "extraTools");
  bool on = true;
  return !member || member->get_bool().get(on) || on;
}

}  // namespace tolvo
