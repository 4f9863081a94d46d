// Checks the include graph of src/ against the floors in src/floors.txt:
// no folder includes a folder on its own or a higher floor, and no header
// includes itself back through a chain of others. Prints every violation
// and exits with status 1 when there is one.
//
// Usage: check_layers <src directory>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct include {
  std::string target;  // as written: "api/chat_stream.h"
  int line = 0;
};

// Folder name → floor (0 is the top); empty when the file cannot be read.
std::map<std::string, int> readFloors(const fs::path& file) {
  std::map<std::string, int> floors;
  std::ifstream in(file);
  std::string line;
  int floor = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string folder;
    while (words >> folder) floors[folder] = floor;
    ++floor;
  }
  return floors;
}

// The project includes of a source file: `#include "folder/file.h"`.
std::vector<include> projectIncludes(const fs::path& file) {
  std::vector<include> found;
  std::ifstream in(file);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, 8, "#include") != 0) continue;
    const std::size_t open = line.find('"', start);
    const std::size_t close = open == std::string::npos ? open : line.find('"', open + 1);
    if (close == std::string::npos) continue;
    const std::string target = line.substr(open + 1, close - open - 1);
    if (target.find('/') != std::string::npos) found.push_back({target, number});
  }
  return found;
}

std::string folderOf(const std::string& relative) { return relative.substr(0, relative.find('/')); }

class checker {
 public:
  explicit checker(fs::path src) : src_(std::move(src)), floors_(readFloors(src_ / "floors.txt")) {}

  int run() {
    if (floors_.empty()) return fail("cannot read " + (src_ / "floors.txt").string());
    for (const auto& entry : fs::recursive_directory_iterator(src_)) {
      const std::string extension = entry.path().extension().string();
      if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
      const std::string file = fs::relative(entry.path(), src_).generic_string();
      if (file.find('/') == std::string::npos) continue;  // main.cpp stands above every floor
      checkFolder(file);
    }
    for (const auto& [file, includes] : graph_) findCycle(file, {});
    if (violations_ == 0) std::cout << "layers: " << graph_.size() << " files, no upward include, no cycle\n";
    return violations_ == 0 ? 0 : 1;
  }

 private:
  int fail(const std::string& message) {
    std::cerr << message << "\n";
    return 1;
  }

  void report(const std::string& message) {
    std::cerr << message << "\n";
    ++violations_;
  }

  void checkFolder(const std::string& file) {
    const std::string folder = folderOf(file);
    const auto own = floors_.find(folder);
    if (own == floors_.end()) {
      report("src/" + file + ": the folder " + folder + " has no floor in src/floors.txt");
      return;
    }
    std::vector<std::string>& edges = graph_[file];
    for (const include& inc : projectIncludes(src_ / file)) {
      const std::string target = folderOf(inc.target);
      const auto floor = floors_.find(target);
      if (floor == floors_.end()) continue;  // generated headers (build_config.h, embedded/)
      if (fs::exists(src_ / inc.target)) edges.push_back(inc.target);
      if (target == folder || floor->second > own->second) continue;
      const std::string where = floor->second == own->second ? "its own floor" : "a higher floor";
      report("src/" + file + ":" + std::to_string(inc.line) + ": includes " + inc.target + ", but " + folder +
             " may not include " + target + " (" + where + ")");
    }
  }

  // Depth-first search for a file that includes itself through others.
  void findCycle(const std::string& file, std::vector<std::string> path) {
    if (done_.count(file)) return;
    if (const auto seen = std::find(path.begin(), path.end(), file); seen != path.end()) {
      std::string chain;
      for (auto it = seen; it != path.end(); ++it) chain += *it + " → ";
      report("include cycle: " + chain + file);
      return;
    }
    path.push_back(file);
    for (const std::string& next : graph_[file]) findCycle(next, path);
    done_.insert(file);
  }

  fs::path src_;
  std::map<std::string, int> floors_;
  std::map<std::string, std::vector<std::string>> graph_;
  std::set<std::string> done_;
  int violations_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: check_layers <src directory>\n";
    return 2;
  }
  return checker(argv[1]).run();
}
