/*
 * Gathers what a spawn takes from the parent: the program's path from a search of PATH, and the
 * environment as strings that pointersTo can then lay out as an array.
 */
#include "platform/spawn_posix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "platform/process.h"

extern char** environ;

namespace tolvo::platform {
namespace {

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  // Directories can carry the execute bit too, so the regular-file test keeps one named like the
  // program from ending the search.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string findProgram(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* pathVariable = std::getenv("PATH");
  const std::string searchPath = pathVariable ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = std::min(searchPath.find(':', begin), searchPath.size());
    std::string dir = searchPath.substr(begin, end - begin);
    // An empty entry means the current directory: "/bin::/usr/bin" tries /bin, then ".", then
    // /usr/bin.
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + program;
    if (isExecutableFile(candidate)) return candidate;
    if (end == searchPath.size()) return "";
    begin = end + 1;
  }
}

std::vector<std::string> childEnvironment(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    // Dropped here and appended below, so an inherited HOME=/a with HOME=/b in extra leaves just
    // HOME=/b.
    const bool replaced = std::any_of(extra.begin(), extra.end(), [&](const auto& pair) { return pair.first == name; });
    if (!replaced && name != withheldVariable) entries.emplace_back(text);
  }
  for (const auto& [name, value] : extra)
    if (name != withheldVariable) entries.push_back(name + "=" + value);
  return entries;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  // These point into the strings' own buffers, so adding to or resizing texts afterwards can leave
  // them dangling.
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace tolvo::platform
